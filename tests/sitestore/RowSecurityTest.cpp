// SPDX-License-Identifier: GPL-3.0-or-later
// Who sees what is the database's: a site's computers read and write only their site's rows,
// whatever SQL they send; the quality role reads all and may write journal entries; a role
// with no site may do nothing. And a journal chain cannot fork, whoever writes.

#include <unistd.h>

#include <thread>

#include "SiteFixture.h"
#include "sitestore/SitePublish.h"

namespace halvik::test {
namespace {

class RowSecurity : public SiteTest {
  protected:
    void SetUp() override {
        SiteTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        northLogin_ = Login("north_pc", {"halvik_site_north"});
        southLogin_ = Login("south_pc", {"halvik_site_south"});
        north_ = std::make_unique<PgConnection>(Conninfo(northLogin_));
        south_ = std::make_unique<PgConnection>(Conninfo(southLogin_));
        const fs::path a = Keep(CardSample(3, 1, 12), dir_ / "north");
        const fs::path b = Keep(CardSample(4, 2, 13), dir_ / "south");
        ASSERT_EQ(PublishRecord(*north_, "north", a.parent_path(), a.filename().string(),
                                std::nullopt, nullptr, &northDigest_),
                  PublishOutcome::Added);
        ASSERT_EQ(PublishRecord(*south_, "south", b.parent_path(), b.filename().string(),
                                std::nullopt, nullptr, &southDigest_),
                  PublishOutcome::Added);
    }

    // The SQLSTATE `sql` fails with as `who`, or "" when it succeeds.
    static std::string Refusal(PgConnection& who, const std::string& sql) {
        try {
            who.Exec(sql);
            return "";
        } catch (const SiteError& e) {
            return e.sqlState();
        }
    }

    static std::string Entry(const std::string& record, int number, const std::string& prev,
                             const std::string& digest, const std::string& kind = "acknowledge",
                             const std::string& fields = "{}") {
        return "INSERT INTO halvik.journal_entries (record, number, prev, digest, site, content, "
               "time_utc, account, full_name, host, kind, fields) VALUES ('" +
               record + "', " + std::to_string(number) + ", '" + prev + "', '" + digest +
               "', 'x', 'bytes', now(), 'ana', 'Ana', 'pc', '" + kind + "', '" + fields + "')";
    }

    static std::string Hex(char c) { return std::string(64, c); }

    std::string northLogin_, southLogin_, northDigest_, southDigest_;
    std::unique_ptr<PgConnection> north_, south_;
};

TEST_F(RowSecurity, ASiteNeitherReadsNorChangesAnothersRows) {
    EXPECT_EQ(north_->Exec("SELECT digest FROM halvik.records").Rows(), 1);
    EXPECT_EQ(north_->Exec("SELECT digest FROM halvik.records").Text(0, 0), northDigest_);
    EXPECT_EQ(
        north_->Exec("SELECT 1 FROM halvik.records WHERE digest = '" + southDigest_ + "'").Rows(),
        0);
    // Changing or removing rows is no site's right at all; inserting one for another site is
    // refused by the policy, and a chain entry on another site's record finds no record.
    EXPECT_EQ(Refusal(*north_, "UPDATE halvik.records SET host = 'x'"), "42501");
    EXPECT_EQ(Refusal(*north_, "DELETE FROM halvik.records"), "42501");
    EXPECT_EQ(Refusal(*north_, "UPDATE halvik.journal_entries SET account = 'x'"), "42501");
    EXPECT_EQ(Refusal(*north_,
                      "INSERT INTO halvik.records (digest, site, file_name, content, "
                      "pid, announced, readings, complete, downloaded_at, host, unit) "
                      "VALUES ('" +
                          Hex('a') +
                          "', 'south', 'n', 'b', 'p', 1, 1, true, "
                          "now(), 'h', 'C')"),
              "42501");
    EXPECT_EQ(Refusal(*north_, Entry(southDigest_, 1, "", Hex('1'))), "23503");
    EXPECT_EQ(Refusal(*north_, "INSERT INTO halvik.sites VALUES ('east', 'halvik_site_east')"),
              "42501");
    EXPECT_EQ(Refusal(*north_, "ALTER TABLE halvik.records DISABLE ROW LEVEL SECURITY"), "42501");
    EXPECT_EQ(Refusal(*north_, "SET ROLE halvik_owner"), "42501");
    // South's row is as it was.
    const PgResult row =
        admin_->Exec("SELECT site, host FROM halvik.records WHERE digest = '" + southDigest_ + "'");
    ASSERT_EQ(row.Rows(), 1);
    EXPECT_EQ(row.Text(0, 0), "south");
    EXPECT_EQ(row.Text(0, 1), "fridge-pc");
    // Its own journal it may write; south cannot read it.
    EXPECT_EQ(Refusal(*north_, Entry(northDigest_, 1, "", Hex('1'))), "");
    EXPECT_EQ(south_->Exec("SELECT 1 FROM halvik.journal_entries").Rows(), 0);
    EXPECT_EQ(north_->Exec("SELECT site FROM halvik.journal_entries").Text(0, 0), "north");
}

TEST_F(RowSecurity, QualityReadsAllAndWritesOnlyJournalEntries) {
    PgConnection quality(Conninfo(Login("qa", {"halvik_quality"})));
    EXPECT_EQ(quality.Exec("SELECT 1 FROM halvik.records").Rows(), 2);
    EXPECT_EQ(Refusal(quality, Entry(southDigest_, 1, "", Hex('1'))), "");
    EXPECT_EQ(Refusal(quality, Entry(northDigest_, 1, "", Hex('2'))), "");
    EXPECT_EQ(Refusal(quality, "UPDATE halvik.records SET host = 'x'"), "42501");
    EXPECT_EQ(Refusal(quality,
                      "INSERT INTO halvik.records (digest, site, file_name, content, "
                      "pid, announced, readings, complete, downloaded_at, host, unit) "
                      "VALUES ('" +
                          Hex('a') +
                          "', 'south', 'n', 'b', 'p', 1, 1, true, "
                          "now(), 'h', 'C')"),
              "42501");
    // The entry quality wrote on south's record is south's to read.
    EXPECT_EQ(south_->Exec("SELECT number FROM halvik.journal_entries").Rows(), 1);
}

TEST_F(RowSecurity, ARoleWithoutRightsGetsAClearRefusal) {
    PgConnection nobody(Conninfo(Login("nobody", {})));
    EXPECT_EQ(Refusal(nobody, "SELECT 1 FROM halvik.records"), "42501");
    const fs::path c = Keep(CardSample(5, 3, 14), dir_ / "nobody");
    try {
        PublishRecord(nobody, "north", c.parent_path(), c.filename().string(), std::nullopt);
        ADD_FAILURE() << "published";
    } catch (const SiteError& e) {
        EXPECT_EQ(e.sqlState(), "42501");
        EXPECT_FALSE(e.connectionLost());
        EXPECT_NE(std::string(e.what()).find("permission denied"), std::string::npos) << e.what();
    }
    // A site's computer naming another site in its own configuration publishes nothing there.
    try {
        PublishRecord(*north_, "south", c.parent_path(), c.filename().string(), std::nullopt);
        ADD_FAILURE() << "published";
    } catch (const SiteError& e) {
        EXPECT_EQ(e.sqlState(), "42501") << e.what();
    }
    EXPECT_EQ(admin_->Exec("SELECT 1 FROM halvik.records").Rows(), 2);
}

TEST_F(RowSecurity, AForkOfAJournalChainIsRefusedNeverStored) {
    ASSERT_EQ(Refusal(*north_, Entry(northDigest_, 1, "", Hex('1'))), "");
    ASSERT_EQ(Refusal(*north_, Entry(northDigest_, 2, Hex('1'), Hex('2'))), "");
    struct Case {
        const char* what;
        int number;
        std::string prev, digest;
        const char* state;
    } cases[] = {
        {"a second entry 2 after entry 1", 2, Hex('1'), Hex('3'), "HK001"},
        {"entry 3 naming entry 1, not the head", 3, Hex('1'), Hex('4'), "HK001"},
        {"entry 3 naming a digest not in the chain", 3, Hex('9'), Hex('5'), "HK001"},
        {"entry 4 after head 2", 4, Hex('2'), Hex('6'), "HK001"},
        {"a second first entry", 1, "", Hex('7'), "HK001"},
        {"an entry's digest taken again", 3, Hex('2'), Hex('1'), "23505"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Refusal(*north_, Entry(northDigest_, c.number, c.prev, c.digest)), c.state);
    }
    EXPECT_EQ(Refusal(*north_, Entry(southDigest_, 2, Hex('1'), Hex('8'))), "23503");
    // Refusals whoever writes: the quality role too.
    PgConnection quality(Conninfo(Login("qa", {"halvik_quality"})));
    EXPECT_EQ(Refusal(quality, Entry(northDigest_, 2, Hex('1'), Hex('3'))), "HK001");
    EXPECT_EQ(Refusal(quality, Entry(northDigest_, 3, Hex('2'), Hex('3'))), "");
    EXPECT_EQ(admin_->Exec("SELECT number FROM halvik.journal_entries ORDER BY number").Rows(), 3);
}

TEST_F(RowSecurity, TwoWritersOnTheSameHeadAtOnceLeaveOneEntry) {
    // Both see head 1 before either commits: the unique (record, prev) refuses the second when
    // the first commits, so the race cannot leave a fork.
    ASSERT_EQ(Refusal(*north_, Entry(northDigest_, 1, "", Hex('1'))), "");
    PgConnection other(Conninfo(northLogin_));
    north_->Exec("BEGIN");
    north_->Exec(Entry(northDigest_, 2, Hex('1'), Hex('a')));
    std::string second;
    std::thread writer(
        [&] { second = Refusal(other, Entry(northDigest_, 2, Hex('1'), Hex('b'))); });
    // The second insert waits on the first's uncommitted key; let it get there, then commit.
    for (int i = 0; i < 500; ++i) {
        const PgResult waiting = admin_->Exec(
            "SELECT 1 FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND datname = '" +
            database_ + "'");
        if (waiting.Rows() > 0)
            break;
        ::usleep(10000);
    }
    north_->Exec("COMMIT");
    writer.join();
    EXPECT_TRUE(second == "23505" || second == "HK001") << second;
    const PgResult entries =
        admin_->Exec("SELECT digest FROM halvik.journal_entries WHERE number = 2");
    ASSERT_EQ(entries.Rows(), 1);
    EXPECT_EQ(entries.Text(0, 0), Hex('a'));
}

}  // namespace
}  // namespace halvik::test

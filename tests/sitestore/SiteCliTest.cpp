// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-cli site init, sync and records run as processes, as an administrator and two
// computers of a site would run them.

#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "SiteFixture.h"
#include "journal/Journal.h"
#include "sitestore/SiteJournal.h"

namespace halvik::test {
namespace {

struct CliRun {
    // Stays -1 when the process did not exit normally.
    int status = -1;
    std::string out;
};

class SiteCli : public SiteTest {
  protected:
    // One computer: its records folder, caches and configuration under `name`.
    struct Computer {
        fs::path home;
        fs::path records() const { return home / "records"; }
    };

    Computer MakeComputer(const std::string& name, const std::string& login,
                          const std::string& site) {
        Computer computer{dir_ / name};
        fs::create_directories(computer.home / "config" / "halvik");
        fs::create_directories(computer.records());
        // An empty login writes no site.toml, leaving the computer with no site store configured.
        if (!login.empty())
            std::ofstream(computer.home / "config" / "halvik" / "site.toml")
                << "database = \"" << Conninfo(login) << "\"\nsite = \"" << site << "\"\n";
        return computer;
    }

    static std::string Command(const Computer& c, const std::string& arguments) {
        // HOME and the XDG folders point into the computer's own home, so configuration and caches
        // stay separate per computer; stderr is merged so error messages appear in the output.
        return "env HOME=" + c.home.string() + " XDG_CONFIG_HOME=" + (c.home / "config").string() +
               " XDG_CACHE_HOME=" + (c.home / "cache").string() +
               " HALVIK_RECORDS_DIR=" + c.records().string() + " " HALVIK_CLI " " + arguments +
               " 2>&1";
    }

    static CliRun Finish(FILE* pipe) {
        CliRun run;
        char buffer[4096];
        std::size_t n;
        // Reads to end of file before `pclose`, so the child never blocks on a full pipe while the
        // test waits for it.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            run.out.append(buffer, n);
        const int status = ::pclose(pipe);
        // Only a normal exit yields its exit code; a process ended by a signal gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    static CliRun Cli(const Computer& c, const std::string& arguments) {
        return Finish(::popen(Command(c, arguments).c_str(), "r"));
    }
};

TEST_F(SiteCli, TwoComputersPublishOverlappingRecordsAtOnceEachOnce) {
    const std::string login = Login("pcs", {"halvik_site_north"});
    const Computer a = MakeComputer("a", login, "north"), b = MakeComputer("b", login, "north");
    // 40 records each, 20 of them on both (a shared folder's copies).
    for (int i = 0; i < 60; ++i) {
        const Record record = CardSample(3 + i, static_cast<std::uint8_t>(i), 1 + i % 28, i % 24);
        if (i < 40)
            Keep(record, a.records());
        if (i >= 20)
            Keep(record, b.records());
    }
    FILE* first = ::popen(Command(a, "site sync").c_str(), "r");
    // Both processes are started before either is read, so the two syncs run at the same time.
    FILE* second = ::popen(Command(b, "site sync").c_str(), "r");
    const CliRun ra = Finish(first), rb = Finish(second);
    EXPECT_EQ(ra.status, 0) << ra.out;
    EXPECT_EQ(rb.status, 0) << rb.out;
    EXPECT_NE(ra.out.find(", 0 waiting"), std::string::npos) << ra.out;
    // Sixty rows means each overlapping record was stored once despite the concurrent syncs.
    EXPECT_EQ(admin_->Exec("SELECT 1 FROM halvik.records").Rows(), 60);
    // Synced again: nothing more.
    const CliRun again = Cli(a, "site sync");
    EXPECT_EQ(again.out, "site north: 0 published, 0 already there, 0 waiting\n");

    const CliRun listed = Cli(b, "site records --json --pid '1 2 3 4 25'");
    ASSERT_EQ(listed.status, 0) << listed.out;
    const CliRun card = Cli(b, "site records --json --pid 0102030419");
    // The spaced and the compact pid forms must give identical output.
    EXPECT_EQ(card.out, listed.out);
    const auto one = nlohmann::json::parse(card.out);
    ASSERT_EQ(one.size(), 1u) << card.out;
    EXPECT_EQ(one[0]["site"], "north");
    EXPECT_EQ(one[0]["pid"], "01 02 03 04 25");
    EXPECT_EQ(one[0]["count"], 28);
    EXPECT_EQ(one[0]["closed"], false);
    EXPECT_EQ(one[0]["file"], "north/" + one[0]["name"].get<std::string>());
    const CliRun text = Cli(b, "site records --site north --since 2026-01-28 --until 2026-01-28");
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1 + 2) << text.out;
    // The site name with a capital first letter is refused with exit status 2.
    EXPECT_EQ(Cli(b, "site records --site North").status, 2);
}

TEST_F(SiteCli, TwoComputersOneJournalPerRecordNothingLost) {
    const std::string login = Login("pcs", {"halvik_site_north"});
    const Computer a = MakeComputer("a", login, "north"), b = MakeComputer("b", login, "north");
    // Four records each, two of them on both.
    std::vector<std::string> names;
    // Records 0 to 3 go to a and 2 to 5 to b, so records 2 and 3 are shared and both computers
    // sign them off.
    for (int i = 0; i < 6; ++i) {
        const Record record = CardSample(5 + i, static_cast<std::uint8_t>(i), 1 + i);
        fs::path kept;
        if (i < 4)
            kept = Keep(record, a.records());
        if (i >= 2)
            kept = Keep(record, b.records());
        // For shared records this is b's copy; the tests use the same file name in both folders.
        names.push_back(kept.filename().string());
    }
    // Each computer signs off and corrects, offline, on its own records and on the shared
    // ones: both write entry 1 (then 2) of records 2 and 3.
    auto signoff = [&](const Computer& c, int i, const std::string& comment) {
        const CliRun run = Cli(c, "signoff " + (c.records() / names[i]).string() +
                                      " --meaning reviewed --comment '" + comment + "'");
        ASSERT_EQ(run.status, 0) << run.out;
    };
    for (int i = 0; i < 4; ++i)
        signoff(a, i, "a" + std::to_string(i));
    for (int i = 2; i < 6; ++i)
        signoff(b, i, "b" + std::to_string(i));
    // Only b corrects record 3, adding an entry to its chain.
    const CliRun fix = Cli(b, "correct " + (b.records() / names[3]).string() +
                                  " --entry 1 --why 'typo' --comment 'b3 corrected'");
    ASSERT_EQ(fix.status, 0) << fix.out;

    // Both publish at once, then each syncs again to fetch what the other wrote.
    FILE* first = ::popen(Command(a, "site sync").c_str(), "r");
    FILE* second = ::popen(Command(b, "site sync").c_str(), "r");
    // Run concurrently, both syncs try to publish entry 1 of records 2 and 3.
    const CliRun ra = Finish(first), rb = Finish(second);
    EXPECT_EQ(ra.status, 0) << ra.out;
    EXPECT_EQ(rb.status, 0) << rb.out;
    // A second sync on each lets it fetch what the other wrote after its own first sync.
    for (const Computer* c : {&a, &b}) {
        const CliRun again = Cli(*c, "site sync");
        EXPECT_EQ(again.status, 0) << again.out;
    }
    // By the third sync nothing is left to publish.
    EXPECT_EQ(Cli(a, "site sync").out, "site north: 0 published, 0 already there, 0 waiting\n");

    EXPECT_EQ(admin_->Exec("SELECT 1 FROM halvik.records").Rows(), 6);
    PgConnection store(Conninfo(login));
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(names[i]);
        // The digest is read from whichever computer holds the record: a for records 0 to 3, b
        // otherwise.
        const std::string digest = RecordDigest(
            ParseRecord(FileBytes((i < 4 ? a : b).records() / names[i]), names[i]).record);
        std::vector<std::string> stored, comments;
        for (const JournalEntry& e : StoreJournal(store, digest)) {
            stored.push_back(e.sha256);
            comments.push_back(e.Field("comment"));
        }
        for (const Computer* c : {&a, &b}) {
            if (!fs::exists(c->records() / names[i]))
                continue;
            const JournalCheck local =
                CheckJournal(JournalFolderOf(c->records() / names[i]), digest);
            // Each local journal must be intact and list the same entry digests, in the same
            // order, as the store's chain.
            EXPECT_TRUE(local.intact());
            std::vector<std::string> digests;
            for (const JournalEntry& e : local.entries)
                digests.push_back(e.sha256);
            EXPECT_EQ(digests, stored);
        }
        // Every entry either computer wrote is in the one chain.
        std::sort(comments.begin(), comments.end());
        std::vector<std::string> expected;
        if (i < 4)
            expected.push_back("a" + std::to_string(i));
        if (i >= 2)
            expected.push_back("b" + std::to_string(i));
        // Record 3 holds a's and b's sign-offs plus b's correction; comments are compared sorted
        // since their order depends on which computer won.
        if (i == 3)
            expected.push_back("b3 corrected");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(comments, expected);
    }
    // The shared records forked: one computer's refused entries are kept aside.
    int kept = 0;
    for (const Computer* c : {&a, &b})
        for (int i = 2; i < 4; ++i)
            if (fs::exists(RejectedFolderOf(JournalFolderOf(c->records() / names[i]))))
                ++kept;
    // Across the four combinations of computer and shared record, refused entries are kept aside
    // twice.
    EXPECT_EQ(kept, 2);
}

TEST_F(SiteCli, WithoutASiteNothingConnectsAndRecordsIsAsBefore) {
    const Computer c = MakeComputer("c", "", "");
    Keep(CardSample(3, 1, 12), c.records());
    const CliRun sync = Cli(c, "site sync");
    // With no site.toml, sync exits with status 2.
    EXPECT_EQ(sync.status, 2);
    EXPECT_NE(sync.out.find("no site store is configured"), std::string::npos) << sync.out;
    const CliRun records = Cli(c, "records");
    // The local `records` command still works with no site configured.
    EXPECT_EQ(records.status, 0);
    EXPECT_EQ(std::count(records.out.begin(), records.out.end(), '\n'), 2) << records.out;
}

TEST_F(SiteCli, UnreachableOrNewerStoreSaysSoAndTheRecordsWait) {
    const std::string login = Login("pc", {"halvik_site_north"});
    const Computer c = MakeComputer("c", login, "north");
    Keep(CardSample(3, 1, 12), c.records());
    Keep(CardSample(3, 2, 12), c.records());
    // Simulates a store of a newer schema; the sync refuses it and tells how many records wait
    // locally.
    admin_->Exec("UPDATE halvik.schema_version SET version = 99");
    const CliRun newer = Cli(c, "site sync");
    EXPECT_EQ(newer.status, 2);
    EXPECT_NE(newer.out.find("newer than this Halvik knows"), std::string::npos) << newer.out;
    EXPECT_NE(newer.out.find("2 records wait in the records folder"), std::string::npos)
        << newer.out;
    // Restores the current version through a bound parameter, so the next refusal comes from the
    // unreachable host alone.
    admin_->Exec("UPDATE halvik.schema_version SET version = $1",
                 {PgValue::Int(kSiteSchemaVersion)});

    std::ofstream(c.home / "config" / "halvik" / "site.toml", std::ios::trunc)
        << "database = \"host=" << (dir_ / "nowhere").string() << " dbname=x\"\nsite = \"north\"\n";
    const CliRun refused = Cli(c, "site sync");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("cannot be reached"), std::string::npos) << refused.out;
    // Neither refused sync stored anything.
    EXPECT_EQ(admin_->Exec("SELECT 1 FROM halvik.records").Rows(), 0);
}

TEST_F(SiteCli, InitMakesUpgradesAndAddsSites) {
    const Computer admin = MakeComputer("admin", "", "");
    // The admin computer has no site.toml, so init gets its database on the command line.
    const CliRun init = Cli(admin, "site init --database '" + Conninfo("postgres") +
                                       "' --add-site east --add-site west");
    EXPECT_EQ(init.status, 0) << init.out;
    // The fixture already made the schema, so init reports it as current and only adds the two
    // sites.
    EXPECT_EQ(init.out,
              "site store: schema version 2 (already current)\n"
              "site east: its computers log in as members of halvik_site_east\n"
              "site west: its computers log in as members of halvik_site_west\n");
    // Four counts the sites already present together with the two just added.
    EXPECT_EQ(admin_->Exec("SELECT name FROM halvik.sites ORDER BY name").Rows(), 4);
    const CliRun password =
        Cli(admin, "site init --database 'host=x password=secret' --add-site east");
    EXPECT_EQ(password.status, 2);
    EXPECT_NE(password.out.find("holds a password"), std::string::npos) << password.out;
}

}  // namespace
}  // namespace halvik::test

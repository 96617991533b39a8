// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing records: each record once whoever publishes it how often, its bytes exactly, and
// nothing lost when the server is unreachable, stops on the way or drops the connection: what
// was not confirmed waits in the records folder.

#include <unistd.h>

#include <chrono>
#include <thread>

#include "SiteFixture.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SitePublisher.h"
#include "sitestore/SiteQuery.h"

namespace halvik::test {
namespace {

using namespace std::chrono_literals;

// Each test logs in as a member of the north site role; the login string returned here is what
// `ConfigAs` turns into a publishing configuration.
class Publish : public SiteTest {
  protected:
    void SetUp() override {
        SiteTest::SetUp();
        // Stops before `Login` when the base fixture skipped or failed, so no role is made without
        // a working server.
        if (IsSkipped() || HasFailure())
            return;
        login_ = Login("north_pc", {"halvik_site_north"});
    }

    // Counts through the fixture's `admin_` connection rather than a site login, so the count is
    // of every stored record.
    int StoredRows() { return admin_->Exec("SELECT 1 FROM halvik.records").Rows(); }

    template <class Condition>
    static bool WaitFor(Condition condition) {
        // Polls up to 3000 times at 10 ms apart, so a condition has about 30 seconds to become
        // true before the wait reports false.
        for (int i = 0; i < 3000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string login_;
};

TEST_F(Publish, EachRecordOnceWithItsBytesAndFacts) {
    // Two computers of the site with overlapping folders (a record copied to both), each
    // publishing twice.
    const fs::path a = dir_ / "a", b = dir_ / "b";
    std::vector<fs::path> kept;
    for (int i = 1; i <= 3; ++i)
        kept.push_back(Keep(CardSample(10 * i, static_cast<std::uint8_t>(i), i), a));
    for (int i = 2; i <= 4; ++i)
        Keep(CardSample(10 * i, static_cast<std::uint8_t>(i), i), b);
    const SiteConfig config = ConfigAs(login_, "north");
    PgConnection computerA(config.database), computerB(config.database);
    // Each computer keeps its own list file, so what A has published says nothing about what B
    // has.
    PublishedList listA(dir_ / "a.list", config, a), listB(dir_ / "b.list", config, b);
    // Nothing is published yet, so all three of a's records are waiting.
    EXPECT_EQ(WaitingRecords(a, listA).size(), 3u);

    const PublishRun first = PublishWaiting(computerA, config, a, listA, std::nullopt);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.waiting, 0u);
    // B finds records 2 and 3 already stored by A: only record 4 is added, and the other two count
    // as already there.
    const PublishRun second = PublishWaiting(computerB, config, b, listB, std::nullopt);
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(second.alreadyThere, 2);
    // The list forgotten: everything offered again, nothing added twice.
    fs::remove(dir_ / "a.list");
    PublishedList fresh(dir_ / "a.list", config, a);
    EXPECT_EQ(SiteWaitingText(WaitingRecords(a, fresh).size()), "Site: 3 waiting");
    // The store, not the local list, decides duplicates: all three are offered again and each is
    // found already there.
    const PublishRun again = PublishWaiting(computerA, config, a, fresh, std::nullopt);
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.alreadyThere, 3);
    // A count of zero renders as an empty waiting text.
    EXPECT_EQ(SiteWaitingText(again.waiting), "");
    // The stored total is the union of both folders.
    EXPECT_EQ(StoredRows(), 4);

    // The bytes exactly as kept, and the facts the index would give.
    const std::vector<SiteRecord> rows = ListSiteRecords(computerA, {});
    ASSERT_EQ(rows.size(), 4u);
    for (const fs::path& file : kept) {
        const LoadedRecord loaded = ParseRecord(FileBytes(file), file.string());
        const std::string digest = RecordDigest(loaded.record);
        // The stored content must match the kept file byte for byte.
        EXPECT_EQ(SiteRecordBytes(computerA, digest), FileBytes(file));
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [&](const SiteRecord& r) { return r.digest == digest; });
        ASSERT_NE(row, rows.end());
        RecordFacts expected =
            ReadRecordFacts(file.parent_path(), file.filename().string(), std::nullopt);
        RecordFacts got = row->facts;
        // Size, modification and change times and inode describe the local file rather than the
        // record, so they are copied from the expected facts and the comparison covers every other
        // fact.
        got.size = expected.size;
        got.modifiedNs = expected.modifiedNs;
        got.changedNs = expected.changedNs;
        got.inode = expected.inode;
        EXPECT_EQ(got, expected);
        EXPECT_EQ(row->site, "north");
    }
    // Newest reading first, and the filters of `records`.
    EXPECT_EQ(rows.front().facts.pid, "01 02 03 04 04");
    SiteRecordFilter card;
    card.records.pid = "0102030402";
    // The pid filter takes the compact hex form and the spaced form with unpadded parts alike;
    // both select the same single record.
    ASSERT_EQ(ListSiteRecords(computerA, card).size(), 1u);
    card.records.pid = "1 2 3 4 2";
    EXPECT_EQ(ListSiteRecords(computerA, card).size(), 1u);
    SiteRecordFilter days;
    days.records.since = 1767830400 + 2 * 86400;  // 2026-01-10 + 2 days: 12 January on
    EXPECT_EQ(ListSiteRecords(computerA, days).size(), 0u);
    days.records.since = 1767225600;              // 2026-01-01
    days.records.until = 1767225600 + 2 * 86400;  // to 3 January 00:00
    EXPECT_EQ(ListSiteRecords(computerA, days).size(), 2u);
    SiteRecordFilter site;
    site.site = "south";
    // None of the stored rows belong to another site, so filtering by one returns nothing.
    EXPECT_EQ(ListSiteRecords(computerA, site).size(), 0u);
}

TEST_F(Publish, ARecordChangedAfterItsDownloadStaysLocal) {
    const fs::path folder = dir_ / "records";
    const fs::path file = Keep(CardSample(5, 1, 12), folder);
    std::string text = FileBytes(file);
    // The replacement has the same length as the text it replaces, so only the content changes,
    // which must be enough to make the record count as changed after its download.
    text.replace(text.find("fridge-pc"), 9, "fridge-pX");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const SiteConfig config = ConfigAs(login_, "north");
    PgConnection connection(config.database);
    PublishedList list(dir_ / "list", config, folder);
    const PublishRun run = PublishWaiting(connection, config, folder, list, std::nullopt);
    EXPECT_EQ(run.added, 0);
    ASSERT_EQ(run.notPublishable.size(), 1u);
    EXPECT_NE(run.notPublishable[0].find("changed after its download"), std::string::npos);
    // A refused record is not dropped: it stays counted as waiting.
    EXPECT_EQ(run.waiting, 1u);
    EXPECT_EQ(StoredRows(), 0);
    // Publishing leaves the edited file exactly as it was written.
    EXPECT_EQ(FileBytes(file), text);
}

TEST_F(Publish, UnreachableServerSaysWhyAndLosesNothing) {
    // No server on this socket folder: refused at once, never a hang.
    const std::string nowhere = "host=" + (dir_ / "nowhere").string() + " dbname=x user=x";
    try {
        PgConnection connection(nowhere);
        ADD_FAILURE() << "connected";
    } catch (const SiteError& e) {
        EXPECT_TRUE(e.connectionLost());
        EXPECT_NE(std::string(e.what()).find("the site store cannot be reached"), std::string::npos)
            << e.what();
    }
    const fs::path folder = dir_ / "records";
    Keep(CardSample(5, 1, 12), folder);
    Keep(CardSample(5, 2, 12), folder);
    std::vector<PublisherState> seen;
    std::mutex seenMutex;
    {
        // The callback appends under a mutex because the publisher may report states from a thread
        // other than the test's.
        SitePublisher publisher(SiteConfig{nowhere, "north"}, folder, dir_ / "list", std::nullopt,
                                [&](const PublisherState& s) {
                                    std::lock_guard<std::mutex> lock(seenMutex);
                                    seen.push_back(s);
                                });
        // Waits until at least one publishing run has finished before the state is read.
        ASSERT_TRUE(WaitFor([&] { return publisher.Runs() >= 1; }));
        EXPECT_EQ(publisher.State().waiting, 2u);
        EXPECT_NE(publisher.State().problem.find("cannot be reached"), std::string::npos);
    }
    // Read after the publisher's scope has ended: the unreachable store produced exactly one
    // reported state.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(SiteWaitingText(seen[0].waiting), "Site: 2 waiting");
    // Both kept files are still in the records folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(Publish, ADroppedConnectionInATransactionLeavesNothingHalfDone) {
    const fs::path folder = dir_ / "records";
    const fs::path file = Keep(CardSample(5, 1, 12), folder);
    const SiteConfig config = ConfigAs(login_, "north");
    PgConnection connection(config.database);
    // The server process of this very connection, so the admin can end exactly it and no other
    // session.
    const std::string pid = connection.Exec("SELECT pg_backend_pid()").Text(0, 0);
    try {
        PgTransaction transaction(connection);
        ASSERT_EQ(
            PublishRecord(connection, "north", folder, file.filename().string(), std::nullopt),
            PublishOutcome::Added);
        // Ends the connection after the insert but before the commit, so `Commit` must fail with
        // the connection lost.
        admin_->Exec("SELECT pg_terminate_backend(" + pid + ")");
        transaction.Commit();
        ADD_FAILURE() << "committed";
    } catch (const SiteError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_TRUE(connection.Broken());
    // The uncommitted insert died with the session, so nothing is stored.
    EXPECT_EQ(StoredRows(), 0);
    // Published again over a new connection: once.
    PgConnection again(config.database);
    // Because the first attempt never committed, a new connection still gets `Added` and the
    // record is stored once.
    EXPECT_EQ(PublishRecord(again, "north", folder, file.filename().string(), std::nullopt),
              PublishOutcome::Added);
    EXPECT_EQ(StoredRows(), 1);
}

TEST_F(Publish, ServerStoppedMidPublishThenBackPublishesTheRestOnce) {
    const fs::path folder = dir_ / "records";
    constexpr int kRecords = 150;
    // The modulo arguments spread the 150 samples over varied values.
    for (int i = 0; i < kRecords; ++i)
        Keep(CardSample(1 + i % 50, static_cast<std::uint8_t>(i % 250), 1 + i % 28, i % 24),
             folder);
    const SiteConfig config = ConfigAs(login_, "north");
    const fs::path listFile = dir_ / "list";
    ThrowawayPostgres& server = *PostgresEnvironment::Server();
    {
        SitePublisher publisher(config, folder, listFile, std::nullopt, {}, 50ms);
        // Stop the server once some records are in and others still wait.
        ASSERT_TRUE(WaitFor([&] {
            // Reads the list file afresh on each poll to see the publisher's progress from
            // outside.
            PublishedList list(listFile, config, folder);
            return list.Size() >= 5;
        }));
        // The admin connection is dropped before the server stops and recreated after the scope
        // ends, so it is not left on a stopped server.
        admin_.reset();
        server.StopServer();
        ASSERT_TRUE(WaitFor([&] { return !publisher.State().problem.empty(); }));
        const PublisherState down = publisher.State();
        // Some records were published and some still wait when the server went down.
        EXPECT_GT(down.waiting, 0u);
        EXPECT_LT(down.waiting, static_cast<std::size_t>(kRecords));
        server.Restart();
        // Asks the publisher to try again now that the server is back.
        publisher.Nudge();
        ASSERT_TRUE(WaitFor([&] {
            // No records waiting and no problem reported means everything left was published.
            return publisher.State() == PublisherState{0, ""};
        })) << publisher.State().problem
            << " " << publisher.State().waiting;
    }
    admin_ = std::make_unique<PgConnection>(Conninfo("postgres"));
    EXPECT_EQ(StoredRows(), kRecords);
    // The distinct-digest count equals the row count, so retries after the restart stored nothing
    // twice.
    EXPECT_EQ(admin_->Exec("SELECT count(DISTINCT digest) FROM halvik.records").Text(0, 0),
              std::to_string(kRecords));
}

}  // namespace
}  // namespace halvik::test

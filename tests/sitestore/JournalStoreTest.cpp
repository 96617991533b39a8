// SPDX-License-Identifier: GPL-3.0-or-later
// Journals in the site store: entries written straight into the store (as the web server does)
// chain on the store's head whoever races; a local journal and the store's are brought together
// in both directions; a fork is resolved by the store's entries winning and the local ones kept
// aside and written again on top, nothing lost; what the store holds is checked before use.

#include <chrono>
#include <thread>

#include "SiteFixture.h"
#include "journal/Journal.h"
#include "journal/ReviewState.h"
#include "review/Profiles.h"
#include "sitestore/SiteJournal.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SiteQuery.h"

namespace halvik::test {
namespace {

using namespace std::chrono_literals;

std::chrono::sys_seconds FixedNow() {
    return std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 10h;
}

NewEntry Acknowledge(const std::string& comment) {
    return {EntryKind::Acknowledge,
            {{"target", "excursion"},
             {"side", "above"},
             {"start", "2026-01-12T08:06:00Z"},
             {"end", "2026-01-12T08:12:00Z"},
             {"peak", "8.4"},
             {"profile", "Fridge"},
             {"profile_sha256", std::string(64, 'a')},
             {"reason", "door-open"},
             {"reason_label", "Door left open"},
             {"decision", "released"},
             {"comment", comment}}};
}

NewEntry Correct(std::int64_t number, const std::string& comment) {
    return {EntryKind::Correction,
            {{"corrects", std::to_string(number)}, {"why", "typo"}, {"comment", comment}}};
}

class JournalStore : public SiteTest {
  protected:
    void SetUp() override {
        SiteTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        config_ = ConfigAs(Login("north_pc", {"halvik_site_north"}), "north");
        north_ = std::make_unique<PgConnection>(config_.database);
        record_ = Keep(CardSample(20, 1, 1), dir_ / "records");
        PublishedList list(dir_ / "list", config_, dir_ / "records");
        ASSERT_EQ(PublishWaiting(*north_, config_, dir_ / "records", list, std::nullopt).added, 1);
        digest_ = RecordDigest(ParseRecord(FileBytes(record_), record_.string()).record);
    }

    // The same record kept on a second computer (another records folder).
    fs::path SecondCopy() {
        const fs::path other = dir_ / "other" / record_.filename();
        fs::create_directories(other.parent_path());
        fs::copy_file(record_, other);
        return other;
    }

    JournalEntry AppendLocal(const fs::path& record, const NewEntry& entry,
                             const std::string& account = "ana") {
        return AppendEntry(JournalFolderOf(record), digest_, entry,
                           Signer{account, "Ana Berg", "pc-" + account, "0.1"}, FixedNow);
    }

    std::vector<std::string> LocalDigests(const fs::path& record) {
        const JournalCheck check = CheckJournal(JournalFolderOf(record), digest_);
        EXPECT_TRUE(check.intact()) << check.faults.front().message;
        std::vector<std::string> digests;
        for (const JournalEntry& e : check.entries)
            digests.push_back(e.sha256);
        return digests;
    }

    std::vector<std::string> StoreDigests() {
        std::vector<std::string> digests;
        for (const JournalEntry& e : StoreJournal(*north_, digest_))
            digests.push_back(e.sha256);
        return digests;
    }

    const Signer signer_{"bo", "Bo Lind", "qa-pc", "0.1"};
    SiteConfig config_;
    std::unique_ptr<PgConnection> north_;
    fs::path record_;
    std::string digest_;
};

TEST_F(JournalStore, AppendsChainOnTheStoresHeadWhoeverRaces) {
    const JournalEntry first = AppendToStore(*north_, digest_, Acknowledge("first"), signer_);
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.prev, "");
    EXPECT_EQ(first.sha256, EntryDigest(first));

    // Three writers at once (a web server's requests, a quality manager): every entry stored,
    // one chain.
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            PgConnection connection(config_.database);
            for (int i = 0; i < 4; ++i)
                AppendToStore(connection, digest_,
                              Acknowledge("w" + std::to_string(w) + "-" + std::to_string(i)),
                              signer_);
        });
    for (std::thread& t : writers)
        t.join();
    const std::vector<StoredEntry> stored = StoreJournalEntries(*north_, digest_);
    ASSERT_EQ(stored.size(), 13u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].entry.sequence, static_cast<std::int64_t>(i) + 1);
        EXPECT_EQ(stored[i].bytes, EntryText(stored[i].entry));
    }
    // The row's columns are the entry's own.
    const PgResult row = admin_->Exec(
        "SELECT kind, account, host, fields->>'comment', site, time_utc = to_timestamp($2) "
        "FROM halvik.journal_entries WHERE digest = $1",
        {PgValue::Text(first.sha256), PgValue::Int(first.time.time_since_epoch().count())});
    ASSERT_EQ(row.Rows(), 1);
    EXPECT_EQ(row.Text(0, 0), "acknowledge");
    EXPECT_EQ(row.Text(0, 1), "bo");
    EXPECT_EQ(row.Text(0, 2), "qa-pc");
    EXPECT_EQ(row.Text(0, 3), "first");
    EXPECT_EQ(row.Text(0, 4), "north");
    EXPECT_EQ(row.Text(0, 5), "t");

    // A correction must name an earlier entry of the store's journal, and not a correction.
    const JournalEntry fix = AppendToStore(*north_, digest_, Correct(1, "fixed"), signer_);
    EXPECT_EQ(fix.sequence, 14);
    EXPECT_THROW(AppendToStore(*north_, digest_, Correct(40, "x"), signer_), JournalError);
    EXPECT_THROW(AppendToStore(*north_, digest_, Correct(14, "x"), signer_), JournalError);
    // An entry the format refuses, and a record the role cannot see, store nothing.
    EXPECT_THROW(AppendToStore(*north_, digest_, {EntryKind::Acknowledge, {}}, signer_),
                 JournalError);
    EXPECT_THROW(AppendToStore(*north_, std::string(64, 'e'), Acknowledge("x"), signer_),
                 SiteError);
    EXPECT_EQ(StoreJournal(*north_, digest_).size(), 14u);
}

TEST_F(JournalStore, LocalEntriesPublishedAndOthersFetched) {
    AppendLocal(record_, Acknowledge("here"));
    AppendLocal(record_, Correct(1, "here, corrected"));
    JournalSync sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.published, 2);
    EXPECT_EQ(StoreDigests(), LocalDigests(record_));
    // The stored bytes are the files' bytes.
    const std::vector<StoredEntry> stored = StoreJournalEntries(*north_, digest_);
    EXPECT_EQ(stored[1].bytes, FileBytes(JournalFolderOf(record_) / "000002.json"));
    // Again: nothing to do.
    sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_EQ(sync.published + sync.fetched + sync.rewritten, 0);

    // A second computer without a journal fetches it whole, bytes as they are; an entry
    // written straight into the store reaches both.
    const fs::path other = SecondCopy();
    AppendToStore(*north_, digest_, Acknowledge("from the web"), signer_);
    sync = SyncJournal(*north_, other, digest_, FixedNow);
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.fetched, 3);
    EXPECT_EQ(SyncJournal(*north_, record_, digest_, FixedNow).fetched, 1);
    EXPECT_EQ(LocalDigests(other), StoreDigests());
    EXPECT_EQ(LocalDigests(record_), StoreDigests());
    EXPECT_EQ(FileBytes(JournalFolderOf(other) / "000003.json"),
              StoreJournalEntries(*north_, digest_).at(2).bytes);
}

TEST_F(JournalStore, EntriesWaitingAreCountedWithoutAConnection) {
    PublishedList list(dir_ / "list", config_, dir_ / "records");
    EXPECT_EQ(WaitingJournalEntries(dir_ / "records", list), 0u);
    AppendLocal(record_, Acknowledge("one"));
    AppendLocal(record_, Acknowledge("two"));
    EXPECT_EQ(WaitingJournalEntries(dir_ / "records", list), 2u);
    const PublishRun run = PublishWaiting(*north_, config_, dir_ / "records", list, std::nullopt);
    EXPECT_EQ(run.entriesPublished, 2);
    EXPECT_EQ(run.entriesWaiting, 0u);
    // Remembered in the list's file: another process counts nothing waiting either.
    PublishedList again(dir_ / "list", config_, dir_ / "records");
    EXPECT_EQ(again.JournalEntries(digest_), 2);
    AppendLocal(record_, Acknowledge("three"));
    EXPECT_EQ(WaitingJournalEntries(dir_ / "records", again), 1u);
    // Entries written elsewhere are fetched by the next run, and nothing waits after it.
    AppendToStore(*north_, digest_, Acknowledge("web"), signer_);
    const PublishRun next = PublishWaiting(*north_, config_, dir_ / "records", again, std::nullopt);
    EXPECT_EQ(next.entriesFetched, 1);
    EXPECT_EQ(next.entriesRewritten, 1);
    EXPECT_EQ(next.entriesWaiting, 0u);
    EXPECT_EQ(LocalDigests(record_), StoreDigests());
}

TEST_F(JournalStore, ForkResolvedStoreEntriesWinLocalOnesWrittenAgainOnTop) {
    const fs::path other = SecondCopy();
    const JournalEntry common = AppendLocal(record_, Acknowledge("common"));
    ASSERT_EQ(SyncJournal(*north_, record_, digest_, FixedNow).published, 1);
    ASSERT_EQ(SyncJournal(*north_, other, digest_, FixedNow).fetched, 1);
    // Both computers go on from entry 1 without the store: this one an acknowledge and a
    // correction of it, the other a correction of entry 1.
    const JournalEntry mine = AppendLocal(record_, Acknowledge("mine"));
    const JournalEntry mineFix = AppendLocal(record_, Correct(2, "mine, corrected"));
    const JournalEntry theirs = AppendLocal(other, Correct(1, "theirs"), "cy");
    ASSERT_EQ(SyncJournal(*north_, other, digest_, FixedNow).published, 1);

    const JournalSync sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.fetched, 1);
    EXPECT_EQ(sync.rewritten, 2);
    EXPECT_EQ(sync.published, 2);
    const JournalCheck local = CheckJournal(JournalFolderOf(record_), digest_);
    ASSERT_TRUE(local.intact());
    ASSERT_EQ(local.entries.size(), 4u);
    EXPECT_EQ(local.entries[0], common);
    EXPECT_EQ(local.entries[1], theirs);
    // Written again: new number, prev and digest, the same writer, kind and fields; the
    // correction names the entry that took its place.
    EXPECT_EQ(local.entries[2].sequence, 3);
    EXPECT_EQ(local.entries[2].prev, theirs.sha256);
    EXPECT_EQ(local.entries[2].fields, mine.fields);
    EXPECT_EQ(local.entries[2].account, "ana");
    EXPECT_NE(local.entries[2].sha256, mine.sha256);
    EXPECT_EQ(local.entries[3].kind, EntryKind::Correction);
    EXPECT_EQ(local.entries[3].Field("corrects"), "3");
    EXPECT_EQ(local.entries[3].Field("comment"), "mine, corrected");
    // The refused originals are kept, byte for byte, saying what took their place.
    const fs::path rejected = RejectedFolderOf(JournalFolderOf(record_));
    EXPECT_EQ(FileBytes(rejected / ("000002-" + mine.sha256 + ".as-000003.json")), EntryText(mine));
    EXPECT_EQ(FileBytes(rejected / ("000003-" + mineFix.sha256 + ".as-000004.json")),
              EntryText(mineFix));
    // One chain everywhere.
    EXPECT_EQ(SyncJournal(*north_, other, digest_, FixedNow).fetched, 2);
    EXPECT_EQ(LocalDigests(record_), StoreDigests());
    EXPECT_EQ(LocalDigests(other), StoreDigests());
}

TEST_F(JournalStore, EntriesMovedAsideByACutShortRunAreWrittenAgain) {
    const JournalEntry first = AppendLocal(record_, Acknowledge("one"));
    const JournalEntry second = AppendLocal(record_, Acknowledge("two"));
    // A run that moved entry 2 aside and stopped before writing it again.
    const fs::path journal = JournalFolderOf(record_), rejected = RejectedFolderOf(journal);
    fs::create_directories(rejected);
    fs::rename(journal / "000002.json", rejected / ("000002-" + second.sha256 + ".pending.json"));
    const JournalSync sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.rewritten, 1);
    EXPECT_EQ(sync.published, 2);
    const std::vector<JournalEntry> stored = StoreJournal(*north_, digest_);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], first);
    EXPECT_EQ(stored[1].fields, second.fields);
    EXPECT_TRUE(fs::exists(rejected / ("000002-" + second.sha256 + ".as-000002.json")));
    // Nothing is written a second time.
    EXPECT_EQ(SyncJournal(*north_, record_, digest_, FixedNow).rewritten, 0);
}

TEST_F(JournalStore, BrokenJournalsAreNeitherPublishedNorTaken) {
    // A local journal that fails its check is reported, not published or extended.
    AppendLocal(record_, Acknowledge("one"));
    AppendLocal(record_, Acknowledge("two"));
    fs::remove(JournalFolderOf(record_) / "000001.json");
    JournalSync sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_NE(sync.problem.find("fails its check"), std::string::npos) << sync.problem;
    EXPECT_EQ(StoreJournal(*north_, digest_).size(), 0u);

    // What the store holds is checked before it is used: an entry whose bytes do not give its
    // digest (written past Halvik by the administrator) is refused, and not fetched.
    const JournalEntry good = AppendToStore(*north_, digest_, Acknowledge("good"), signer_);
    std::string forged = EntryText(good);
    forged.replace(forged.find("good"), 4, "evil");
    admin_->Exec("UPDATE halvik.journal_entries SET content = $1 WHERE digest = $2",
                 {PgValue::Bytes(forged), PgValue::Text(good.sha256)});
    EXPECT_THROW(StoreJournal(*north_, digest_), SiteError);
    const fs::path other = SecondCopy();
    sync = SyncJournal(*north_, other, digest_, FixedNow);
    EXPECT_NE(sync.problem, "");
    EXPECT_FALSE(fs::exists(JournalFolderOf(other) / "000001.json"));
}

TEST_F(JournalStore, OpenUntilEveryTargetAcknowledgedAndApproved) {
    // A card reviewed under a frozen-food profile: every reading is an excursion above it, and
    // its rule triggered. The record of SetUp has no profile: an approval alone closes it.
    const fs::path profiles = dir_ / "profiles";
    fs::create_directories(profiles);
    RememberProfile(profiles, "01 02 03 04 07", "frozen-food");
    const fs::path frozen = Keep(CardSample(30, 7, 2), dir_ / "records");
    PublishedList list(dir_ / "list", config_, dir_ / "records");
    ASSERT_EQ(PublishWaiting(*north_, config_, dir_ / "records", list, profiles).added, 1);
    const Record record = ParseRecord(FileBytes(frozen), frozen.string()).record;
    const std::string digest = RecordDigest(record);
    const std::vector<ReviewTarget> targets =
        ReviewTargets(ReviewOfRecord(record, ResolveProfile("frozen-food", profiles).profile),
                      RecordFirstReading(record));
    ASSERT_EQ(targets.size(), 2u);
    // The targets are the record's site's: another site sees none of them, nor can add one.
    PgConnection south(Conninfo(Login("south_pc", {"halvik_site_south"})));
    EXPECT_EQ(south.Exec("SELECT 1 FROM halvik.review_targets").Rows(), 0);
    EXPECT_EQ(north_->Exec("SELECT site FROM halvik.review_targets").Text(1, 0), "north");
    EXPECT_THROW(south.Exec("INSERT INTO halvik.review_targets (record, position, site, target, "
                            "side, start, profile_sha256) VALUES ($1, 9, 'south', 'excursion', "
                            "'above', 'x', repeat('a', 64))",
                            {PgValue::Text(digest)}),
                 SiteError);

    auto state = [&] {
        std::map<std::string, std::pair<int, bool>> open;
        SiteRecordFilter filter;
        filter.openOnly = true;
        for (const SiteRecord& r : ListSiteRecords(*north_, filter))
            open[r.digest] = {r.openTargets, r.closed};
        return open;
    };
    using Open = std::map<std::string, std::pair<int, bool>>;
    EXPECT_EQ(state(), (Open{{digest, {2, false}}, {digest_, {0, false}}}));

    auto acknowledge = [&](const ReviewTarget& target, const std::string& profileDigest) {
        NewEntry entry =
            AcknowledgeEntry(target, {"door-open", "Door left open", true}, "released", "checked");
        entry.fields["profile_sha256"] = profileDigest;
        AppendToStore(*north_, digest, entry, signer_);
    };
    // An acknowledgement under another profile names nothing of this review.
    acknowledge(targets[0], std::string(64, 'b'));
    acknowledge(targets[1], targets[1].fields.at("profile_sha256"));
    EXPECT_EQ(state().at(digest), std::make_pair(1, false));
    // Approved with an excursion still open: open. Acknowledged: closed.
    AppendToStore(*north_, digest, SignOffEntry("approved", "", false), signer_);
    EXPECT_EQ(state().at(digest), std::make_pair(1, false));
    acknowledge(targets[0], targets[0].fields.at("profile_sha256"));
    EXPECT_FALSE(state().contains(digest));
    // A sign-off corrected from "approved" to "reviewed" no longer closes.
    AppendToStore(*north_, digest_, SignOffEntry("approved", "", false), signer_);
    EXPECT_EQ(state(), Open{});
    AppendToStore(*north_, digest_,
                  CorrectionEntry(1, {{"meaning", "reviewed"}}, "not yet approved"), signer_);
    EXPECT_EQ(state(), (Open{{digest_, {0, false}}}));
    // The database's own function agrees.
    EXPECT_EQ(admin_
                  ->Exec("SELECT halvik.is_closed($1), halvik.is_closed($2)",
                         {PgValue::Text(digest), PgValue::Text(digest_)})
                  .Text(0, 1),
              "f");
    EXPECT_EQ(admin_->Exec("SELECT halvik.is_closed($1)", {PgValue::Text(digest)}).Text(0, 0), "t");
}

TEST_F(JournalStore, OnlyRolesWithRightsWriteAndALostConnectionLosesNothing) {
    // Another site's role cannot see the record, so cannot write to its journal; the quality
    // role can; a role of no site cannot even read.
    PgConnection south(Conninfo(Login("south_pc", {"halvik_site_south"})));
    PgConnection quality(Conninfo(Login("qa", {"halvik_quality"})));
    PgConnection nobody(Conninfo(Login("nobody", {})));
    EXPECT_THROW(AppendToStore(south, digest_, Acknowledge("south"), signer_), SiteError);
    EXPECT_EQ(StoreJournal(south, digest_).size(), 0u);
    EXPECT_THROW(StoreJournal(nobody, digest_), SiteError);
    EXPECT_EQ(AppendToStore(quality, digest_, Acknowledge("qa"), signer_).sequence, 1);

    // The connection dropped before a sync: it says so (to be tried again), the local journal
    // stays as it was; over a new connection everything goes.
    AppendLocal(record_, Acknowledge("offline"));
    const std::string pid = north_->Exec("SELECT pg_backend_pid()").Text(0, 0);
    admin_->Exec("SELECT pg_terminate_backend(" + pid + ")");
    try {
        SyncJournal(*north_, record_, digest_, FixedNow);
        ADD_FAILURE() << "synchronised over a dropped connection";
    } catch (const SiteError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.what();
    }
    EXPECT_EQ(CheckJournal(JournalFolderOf(record_), digest_).entries.size(), 1u);
    north_ = std::make_unique<PgConnection>(config_.database);
    const JournalSync sync = SyncJournal(*north_, record_, digest_, FixedNow);
    EXPECT_EQ(sync.problem, "");
    EXPECT_EQ(sync.fetched, 1);
    EXPECT_EQ(sync.rewritten, 1);
    EXPECT_EQ(LocalDigests(record_), StoreDigests());
    EXPECT_EQ(StoreDigests().size(), 2u);
}

}  // namespace
}  // namespace halvik::test

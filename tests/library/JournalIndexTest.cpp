// SPDX-License-Identifier: GPL-3.0-or-later
// The records index and the journals beside the records: their state, and the longest journal
// it has seen, so that entries deleted from the end (which the chain cannot show) are said.

#include <sqlite3.h>

#include "LibraryFixture.h"
#include "journal/Journal.h"
#include "journal/ReviewState.h"

namespace halvik::test {
namespace {

class JournalIndex : public LibraryTest {
  protected:
    RecordFacts Listed() {
        RecordsIndex index(index_, folder_);
        index.Update();
        const std::vector<RecordFacts> list = index.List();
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? RecordFacts{} : list.front();
    }
};

TEST_F(JournalIndex, StateLongestAndShrinking) {
    const std::string name = Keep(Sample(20));
    const Record record = LoadRecord(folder_ / name).record;
    const fs::path journal = JournalFolderOf(folder_ / name);
    EXPECT_EQ(Listed().journalEntries, 0);  // no journal: nothing to say

    const Signer signer{"ana", "Ana", "pc", "0.1"};
    auto now = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    for (int i = 0; i < 4; ++i)
        AppendEntry(journal, RecordDigest(record), SignOffEntry("reviewed", "", false), signer,
                    now);
    RecordFacts facts = Listed();
    EXPECT_EQ(facts.journalEntries, 4);
    EXPECT_EQ(facts.journalLongest, 4);
    EXPECT_EQ(facts.journalHead, CheckJournal(journal, RecordDigest(record)).head());
    EXPECT_EQ(facts.journalFault, "");

    // The last two deleted together: the chain is intact, the index remembers.
    fs::remove(journal / "000004.json");
    fs::remove(journal / "000003.json");
    facts = Listed();
    EXPECT_EQ(facts.journalEntries, 2);
    EXPECT_EQ(facts.journalLongest, 4);
    EXPECT_NE(facts.journalFault.find("got shorter: it had 4 entries"), std::string::npos)
        << facts.journalFault;
    // Reindexing keeps the memory: only the files change it.
    {
        RecordsIndex index(index_, folder_);
        index.Reindex();
        EXPECT_EQ(index.List().front().journalLongest, 4);
    }

    // Rewritten to the same length with fresh digests.
    for (int i = 0; i < 2; ++i)
        AppendEntry(journal, RecordDigest(record), SignOffEntry("approved", "", false), signer,
                    now);
    facts = Listed();
    EXPECT_NE(facts.journalFault.find("rewritten"), std::string::npos) << facts.journalFault;

    // An entry changed in place (same size): found although the folder listing is the same.
    std::string text = FileText(journal / "000001.json");
    text[text.find("\"ana\"") + 3] = 'b';
    WriteText(journal / "000001.json", text);
    facts = Listed();
    EXPECT_NE(facts.journalFault.find("entry 1 (000001.json): changed"), std::string::npos)
        << facts.journalFault;
}

TEST_F(JournalIndex, AnIndexOfTheFormerVersionKeepsTheLongestJournals) {
    // Version 4 had no record digests; the index gains the column instead of being built
    // again, which would forget that a journal once was longer.
    const std::string name = Keep(Sample(20));
    const Record record = LoadRecord(folder_ / name).record;
    const fs::path journal = JournalFolderOf(folder_ / name);
    const Signer signer{"ana", "Ana", "pc", "0.1"};
    auto now = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    for (int i = 0; i < 3; ++i)
        AppendEntry(journal, RecordDigest(record), SignOffEntry("reviewed", "", false), signer,
                    now);
    EXPECT_EQ(Listed().journalLongest, 3);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(index_.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE records DROP COLUMN digest; PRAGMA user_version=4",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    fs::remove(journal / "000003.json");
    RecordsIndex index(index_, folder_);
    EXPECT_EQ(index.OpenedAfresh(), "");
    const IndexUpdate update = index.Update();
    EXPECT_EQ(update.rebuilt, "");
    EXPECT_EQ(update.journals, 1);  // checked against the record read again
    const std::vector<RecordFacts> list = index.List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().journalEntries, 2);
    EXPECT_NE(list.front().journalFault.find("got shorter: it had 3 entries"), std::string::npos)
        << list.front().journalFault;
}

TEST_F(JournalIndex, ARecordReplacedUnderItsJournalIsFound) {
    // The journal is checked against the digest the index holds only while the record file is
    // the one indexed; another record put in its place is read again.
    const std::string name = Keep(Sample(20));
    const Record record = LoadRecord(folder_ / name).record;
    const fs::path journal = JournalFolderOf(folder_ / name);
    AppendEntry(
        journal, RecordDigest(record), SignOffEntry("reviewed", "", false),
        {"ana", "Ana", "pc", "0.1"},
        [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); });
    EXPECT_EQ(Listed().journalFault, "");
    const std::string other = Keep(Sample(21));
    fs::rename(folder_ / other, folder_ / name);
    const RecordFacts facts = Listed();
    EXPECT_NE(facts.journalFault.find("entry 1 (000001.json): it belongs to another record"),
              std::string::npos)
        << facts.journalFault;
}

}  // namespace
}  // namespace halvik::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The records index and the journals beside the records: their state, and the longest journal
// it has seen, so that entries deleted from the end (which the chain cannot show) are said.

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

}  // namespace
}  // namespace halvik::test

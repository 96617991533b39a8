// SPDX-License-Identifier: GPL-3.0-or-later
// Acknowledging and signing off a record file as the window and halvik-cli both do: the file read
// again, a target acknowledged only once, the stage of a record's review.

#include <gtest/gtest.h>

#include "journal/JournalActions.h"
#include "journal/JournalFixture.h"
#include "records/RecordSamples.h"
#include "records/RecordStore.h"

namespace halvik {
namespace {

using namespace halvik::testing;

// Every reading of the sample is above -50 °C: one excursion, the whole record.
const LimitProfile kAboveMinus50{"Deep freeze", std::nullopt, -50.0, {}};
const ReasonCode kDoor{"door-open", "Door left open", true};

class JournalActions : public ::testing::Test {
  protected:
    void SetUp() override {
        record_ = test::CardSample(40, 7, 12);
        path_ = KeepRecord(record_, dir_.path()).path;
        review_ = ReviewOfRecord(record_, kAboveMinus50);
        ASSERT_EQ(review_.excursions.size(), 1u);
    }
    ReviewTarget Target() const { return ReviewTargets(review_, RecordFirstReading(record_))[0]; }

    TemporaryFolder dir_;
    Record record_;
    fs::path path_;
    ReviewResult review_;
};

TEST_F(JournalActions, AnExcursionIsAcknowledgedOnceThenCorrectedNotAgain) {
    const JournalEntry first =
        AcknowledgeTarget(path_, record_, review_, Target(), kDoor, "quarantined", "Door ajar");
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.Field("start"), "2026-01-12T08:00:00Z");
    EXPECT_EQ(first.Field("decision"), "quarantined");
    EXPECT_EQ(first.record, RecordDigest(record_));
    // A second window that still shows it open is refused, naming the entry to correct.
    try {
        AcknowledgeTarget(path_, record_, review_, Target(), kDoor, "released", "again");
        ADD_FAILURE() << "acknowledged twice";
    } catch (const AlreadyAcknowledged& e) {
        EXPECT_EQ(e.entry(), 1);
        EXPECT_NE(std::string(e.what()).find("already acknowledged in entry 1"), std::string::npos);
    }
    EXPECT_EQ(CheckJournal(JournalFolderOf(path_), RecordDigest(record_)).entries.size(), 1u);
}

TEST_F(JournalActions, AChangedOrReplacedRecordTakesNoEntry) {
    EXPECT_NO_THROW(RecordForEntry(path_, RecordDigest(record_)));
    // Another record's digest: the file was replaced since it was shown.
    Record other = record_;
    other.host = "other-pc";
    EXPECT_THROW(RecordForEntry(path_, RecordDigest(other)), JournalError);
    // One reading changed in the file: its digest no longer matches.
    std::string text = ReadText(path_);
    const auto at = text.find("\"host\":\"fridge-pc\"");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 18, "\"host\":\"fridge-pd\"");
    WriteText(path_, text);
    try {
        RecordForEntry(path_);
        ADD_FAILURE() << "a changed record was taken";
    } catch (const JournalError& e) {
        EXPECT_NE(std::string(e.what()).find("Nothing is added to its journal"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(JournalFolderOf(path_)));
}

TEST_F(JournalActions, StageFollowsAcknowledgementApprovalAndFaults) {
    const fs::path profiles = dir_.path() / "profiles";
    fs::create_directories(profiles);
    WriteText(profiles / "deep.toml", "name = \"Deep freeze\"\nhigh = -50\n");
    auto stage = [&] { return RecordFileStage(path_, std::string("Deep freeze"), profiles); };
    EXPECT_EQ(stage(), ReviewStage::Open);
    // Without a profile nothing is to acknowledge: only an approval is missing.
    EXPECT_EQ(RecordFileStage(path_, std::nullopt, profiles), ReviewStage::Open);
    SignOffRecord(path_, record_, "reviewed", "", nullptr, SignOffSettings{});
    EXPECT_EQ(stage(), ReviewStage::Open);
    AcknowledgeTarget(path_, record_, review_, Target(), kDoor, "released", "Door ajar");
    EXPECT_EQ(stage(), ReviewStage::Acknowledged);
    SignOffRecord(path_, record_, "approved", "", nullptr, SignOffSettings{});
    EXPECT_EQ(stage(), ReviewStage::Closed);
    EXPECT_EQ(RecordFileStage(path_, std::nullopt, profiles), ReviewStage::Closed);
    EXPECT_STREQ(ReviewStageText(stage()), "closed");
    // One byte of an entry changed: nothing of the journal counts.
    const fs::path entry = JournalFolderOf(path_) / "000002.json";
    std::string text = ReadText(entry);
    text[text.find("Door ajar")] = 'd';
    WriteText(entry, text);
    EXPECT_EQ(stage(), ReviewStage::JournalFault);
    EXPECT_STREQ(ReviewStageText(stage()), "journal fails its check");
}

TEST(EntrySummary, SaysWhatWasWrittenAndMarksCorrections) {
    JournalEntry ack;
    ack.sequence = 1;
    ack.account = "ana";
    ack.fullName = "Ana Berg";
    ack.kind = EntryKind::Acknowledge;
    ack.fields = {{"target", "excursion"},
                  {"side", "above"},
                  {"start", "S"},
                  {"end", "E"},
                  {"peak", "9.4"},
                  {"profile", "Fridge"},
                  {"reason", "door-open"},
                  {"decision", "released"},
                  {"comment", "line\nbreak"}};
    JournalEntry fix = ack;
    fix.sequence = 2;
    fix.kind = EntryKind::Correction;
    fix.fields = {{"corrects", "1"}, {"decision", "discarded"}, {"why", "typo"}};
    const std::vector<ShownEntry> shown = ShownEntries({ack, fix});
    EXPECT_EQ(EntryWho(ack), "ana (Ana Berg)");
    EXPECT_EQ(EntrySummary(shown[0]),
              "excursion above from S to E (peak 9.4 °C) under Fridge: door-open, released: "
              "line\\nbreak  [corrected by 2]");
    EXPECT_EQ(EntrySummary(shown[1]), "of entry 1: decision = discarded; why: typo");
}

}  // namespace
}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "journal/JournalFixture.h"

namespace halvik {
namespace {

using namespace halvik::testing;

const std::chrono::sys_seconds kFirst =
    std::chrono::sys_days(std::chrono::year(2026) / 1 / 12) + std::chrono::hours(8);

LimitProfile Fridge(double high = 8) {
    return {"Fridge", 2.0, high, {ParseRule(">8 for 12min")}};
}

// Readings with one excursion above (readings 2 to 3, peak 9.4) that triggers the rule.
ReviewResult FridgeReview(double high = 8) {
    return Review(std::vector<double>{5, 9, 9.4, 5}, Fridge(high));
}

TEST(ReviewTargets, NameTheExcursionAndTheRuleWithTheirTimes) {
    const std::vector<ReviewTarget> targets = ReviewTargets(FridgeReview(), kFirst);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].fields.at("side"), "above");
    EXPECT_EQ(targets[0].fields.at("start"), "2026-01-12T08:06:00Z");
    EXPECT_EQ(targets[0].fields.at("end"), "2026-01-12T08:18:00Z");
    EXPECT_EQ(targets[0].fields.at("peak"), "9.4");
    EXPECT_EQ(targets[0].fields.at("profile"), "Fridge");
    EXPECT_TRUE(targets[1].rule);
    EXPECT_EQ(targets[1].fields.at("rule"), ">8.0 for 12min");
    EXPECT_EQ(targets[1].fields.at("start"), "2026-01-12T08:18:00Z");
    // A card clock that is no date: places by reading number.
    EXPECT_EQ(ReviewTargets(FridgeReview(), std::nullopt)[0].fields.at("start"), "reading 2");
    // The profile's digest follows its range and rules, not its name.
    LimitProfile renamed = Fridge();
    renamed.name = "Other name";
    EXPECT_EQ(ProfileDigest(renamed), ProfileDigest(Fridge()));
    EXPECT_NE(ProfileDigest(Fridge(7.9)), ProfileDigest(Fridge()));
    EXPECT_EQ(ProfileDigest(LimitProfile{"x", std::nullopt, std::nullopt, {}}),
              Sha256Text("low=\nhigh=\n"));
}

TEST(ReviewState, OpenAcknowledgedCorrectedAndClosed) {
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "r.journal";
    auto clock = TestClock();
    const ReviewResult review = FridgeReview();
    const std::vector<ReviewTarget> targets = ReviewTargets(review, kFirst);
    const ReasonCode door{"door-open", "Door left open", true};
    auto state = [&] { return ReviewStateOf(review, kFirst, CheckJournal(folder, kRecordA)); };

    RecordReviewState s = state();
    EXPECT_EQ(s.open(), 2);
    EXPECT_FALSE(s.closed);

    AppendEntry(folder, kRecordA, AcknowledgeEntry(targets[0], door, "released", "Door ajar"),
                TestSigner(), clock);
    s = state();
    EXPECT_EQ(s.targets[0].state, TargetState::Acknowledged);
    EXPECT_EQ(s.targets[0].acknowledgement->entry.account, "ana");
    EXPECT_EQ(s.targets[1].state, TargetState::Open);

    // Approval alone does not close a record with an open rule.
    AppendEntry(folder, kRecordA, SignOffEntry("approved", "", false), TestSigner(), clock);
    EXPECT_FALSE(state().closed);
    AppendEntry(folder, kRecordA, AcknowledgeEntry(targets[1], door, "quarantined", "Checked"),
                TestSigner(), clock);
    EXPECT_TRUE(state().closed);

    // Correcting the acknowledgement: shown as corrected, the new decision holds, the entry
    // as written stays.
    AppendEntry(folder, kRecordA,
                CorrectionEntry(1, {{"decision", "discarded"}}, "Goods were thrown away"),
                TestSigner(), clock);
    s = state();
    EXPECT_EQ(s.targets[0].state, TargetState::Corrected);
    EXPECT_EQ(s.targets[0].acknowledgement->fields.at("decision"), "discarded");
    EXPECT_EQ(s.targets[0].acknowledgement->entry.Field("decision"), "released");
    EXPECT_EQ(s.targets[0].acknowledgement->correctedBy, std::vector<std::int64_t>{4});
    EXPECT_TRUE(s.closed);

    // Correcting the approval to "reviewed" reopens the record.
    AppendEntry(folder, kRecordA, CorrectionEntry(2, {{"meaning", "reviewed"}}, "not yet"),
                TestSigner(), clock);
    EXPECT_FALSE(state().closed);
    AppendEntry(folder, kRecordA, SignOffEntry("approved", "now", false), TestSigner(), clock);
    EXPECT_TRUE(state().closed);

    // Under another profile nothing is attached: both are open again, the entries stay.
    const ReviewResult other = FridgeReview(7.5);
    const RecordReviewState underOther =
        ReviewStateOf(other, kFirst, CheckJournal(folder, kRecordA));
    EXPECT_EQ(underOther.open(), 2);
    EXPECT_FALSE(underOther.closed);

    // A broken journal closes nothing.
    fs::remove(folder / "000003.json");
    EXPECT_FALSE(state().closed);
}

TEST(ReviewState, AcknowledgementNeedsWhatTheReasonAndDecisionRequire) {
    const ReviewTarget target = ReviewTargets(FridgeReview(), kFirst)[0];
    const ReasonCode needs{"other", "Other", true}, relaxed{"defrost", "Defrost", false};
    EXPECT_THROW(AcknowledgeEntry(target, needs, "released", " \n"), JournalError);
    EXPECT_THROW(AcknowledgeEntry(target, needs, "sold", "x"), JournalError);
    EXPECT_EQ(AcknowledgeEntry(target, relaxed, "released", "").fields.at("comment"), "");
    EXPECT_THROW(SignOffEntry("seen", "", false), JournalError);
}

}  // namespace
}  // namespace halvik

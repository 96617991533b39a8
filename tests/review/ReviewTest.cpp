// SPDX-License-Identifier: GPL-3.0-or-later
// The rule syntax and the review of readings: tables of rules and reading sequences.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "review/Profiles.h"
#include "review/Review.h"
#include "shown/ShownReadings.h"

namespace halvik {
namespace {

// It stands for a reading that is not a number. Such readings are left out of the statistics but
// still judged by the rules and the range below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the syntax ------------------------------------------------------------------------------

struct RuleCase {
    // The rule as typed, the fields ParseRule must produce with the delay in minutes, and the text
    // RuleText writes back.
    const char* text;
    Comparison comparison;
    double threshold;
    RuleKind kind;
    int delay;
    const char* canonical;
};

class RuleSyntax : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleSyntax, ReadsAndWritesBack) {
    const RuleCase& c = GetParam();
    const AlarmRule rule = ParseRule(c.text);
    EXPECT_EQ(rule.comparison, c.comparison);
    EXPECT_DOUBLE_EQ(rule.threshold, c.threshold);
    EXPECT_EQ(rule.kind, c.kind);
    EXPECT_EQ(rule.delayMinutes, c.delay);
    EXPECT_EQ(RuleText(rule), c.canonical);
    // The written-back text must parse to the same rule, so saving a profile never changes its
    // rules.
    EXPECT_EQ(ParseRule(RuleText(rule)), rule);
}

// Delays convert to minutes: 10h is 600 and 1d is 1440. They are written back in the largest unit
// that divides them exactly, so 60min becomes "1h" while 90 stays "90min". 35F is (35 − 32) × 5 /
// 9 = 1.666…, kept as 1.67, and 8.004 is kept as 8.0. "for 0min" is written as no delay at all,
// and "MKT" is read in any case with spaces around.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleSyntax,
    ::testing::Values(
        RuleCase{">8.0 for 30min", Comparison::Greater, 8.0, RuleKind::Single, 30,
                 ">8.0 for 30min"},
        RuleCase{">=30 total 10h", Comparison::GreaterEqual, 30, RuleKind::Cumulative, 600,
                 ">=30.0 total 10h"},
        RuleCase{"<=-0.5 for 60min", Comparison::LessEqual, -0.5, RuleKind::Single, 60,
                 "<=-0.5 for 1h"},
        RuleCase{">8", Comparison::Greater, 8, RuleKind::Single, 0, ">8.0"},
        RuleCase{"mkt>25", Comparison::Greater, 25, RuleKind::Mkt, 0, "mkt>25.0"},
        RuleCase{"  MKT <= 25.5 ", Comparison::LessEqual, 25.5, RuleKind::Mkt, 0, "mkt<=25.5"},
        // Fahrenheit thresholds are converted and kept to 0.01 °C.
        RuleCase{">46.4F for 1d", Comparison::Greater, 8.0, RuleKind::Single, 1440, ">8.0 for 1d"},
        RuleCase{"<35F", Comparison::Less, 1.67, RuleKind::Single, 0, "<1.67"},
        RuleCase{"< 2 \u00b0C total 90 min", Comparison::Less, 2, RuleKind::Cumulative, 90,
                 "<2.0 total 90min"},
        RuleCase{">8.004 for 7m", Comparison::Greater, 8.0, RuleKind::Single, 7, ">8.0 for 7min"},
        RuleCase{">+8 for 0min", Comparison::Greater, 8, RuleKind::Single, 0, ">8.0"}),
    [](const auto& info) { return "Rule" + std::to_string(info.index); });

struct BadRule {
    const char* text;
    // The 1-based character position the error points at.
    std::size_t position;
    const char* reason;  // a part of the reason
};

class RuleErrors : public ::testing::TestWithParam<BadRule> {};

TEST_P(RuleErrors, NameTheRuleAndThePosition) {
    const BadRule& c = GetParam();
    try {
        ParseRule(c.text);
        FAIL() << c.text << " was accepted";
    } catch (const RuleError& e) {
        EXPECT_EQ(e.Position(), c.position) << e.what();
        EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << e.what();
        // The message quotes the whole rule text as typed.
        EXPECT_NE(std::string(e.what()).find(std::string("'") + c.text + "'"), std::string::npos);
    }
}

// A missing delay or unit points one past the end: ">8 for" is six characters and reports 7. An
// unexpected word points at its first letter: "now" starts at 14. ">1e9" stops the number at 'e',
// at position 3. In ">8°C for 1x" the 'x' is at character 11 but byte 12, so positions count
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleErrors,
    ::testing::Values(
        BadRule{"", 1, "empty"}, BadRule{"8 for 30min", 1, "expected >"},
        BadRule{">eight", 2, "expected a temperature"},
        BadRule{">8 fo 30min", 4, "unknown word 'fo'"},
        BadRule{">8 during 30min", 4, "unknown word 'during'"},
        BadRule{">8 for", 7, "expected a delay"}, BadRule{">8 for -30min", 8, "negative"},
        BadRule{">8 for 30", 10, "expected min, h or d"},
        BadRule{">8 for 30s", 10, "unknown unit 's'"}, BadRule{">8 for 367d", 8, "over a year"},
        BadRule{">8 for 0.5min", 8, "whole number"},
        BadRule{">8 for 30min now", 14, "unexpected 'now'"},
        BadRule{"mkt>25 for 1h", 8, "no delay"}, BadRule{">8.", 4, "digit after the decimal point"},
        BadRule{">1e9", 3, "unknown word 'e'"}, BadRule{">200000", 2, "beyond"},
        BadRule{">nan", 2, "expected a temp"}, BadRule{">8\u00b0K", 4, "expected C or F"},
        // Positions count characters: the degree sign is one, though two bytes.
        BadRule{">8\u00b0C for 1x", 11, "unknown unit 'x'"},
        BadRule{"\u00e4\u00e4>8", 1, "expected >"}, BadRule{">8\u00b0C fo 1h", 6, "'fo'"},
        BadRule{">8 for 1M", 9, "unknown unit 'M'"}),
    [](const auto& info) { return "Bad" + std::to_string(info.index); });

// ---- the semantics ---------------------------------------------------------------------------

struct SemanticCase {
    // Readings in °C, six minutes apart, then the reading where the rule first triggers, and the
    // minutes and runs of readings that met it.
    const char* name;
    std::vector<double> values;  // °C as the grid shows them
    const char* rule;
    int triggerIndex;  // -1: not triggered
    int total, longest, runs;
};

class RuleSemantics : public ::testing::TestWithParam<SemanticCase> {};

TEST_P(RuleSemantics, TriggerTotalLongestRuns) {
    const SemanticCase& c = GetParam();
    // The profile has no range ends and a single rule, so the verdict depends on that rule alone.
    const LimitProfile profile{"p", std::nullopt, std::nullopt, {ParseRule(c.rule)}};
    const ReviewResult r = Review(c.values, profile);
    ASSERT_EQ(r.rules.size(), 1u);
    const RuleStatus& s = r.rules[0];
    EXPECT_EQ(s.triggered, c.triggerIndex >= 0);
    EXPECT_EQ(s.triggerIndex, c.triggerIndex);
    EXPECT_EQ(s.totalMinutes, c.total);
    EXPECT_EQ(s.longestMinutes, c.longest);
    EXPECT_EQ(s.runs, c.runs);
    EXPECT_EQ(r.verdict, c.triggerIndex >= 0 ? Verdict::Alarm : Verdict::Ok);
    // firstTriggered indexes the rule list, not the readings, so with one rule it is 0 or -1.
    EXPECT_EQ(r.firstTriggered, c.triggerIndex >= 0 ? 0 : -1);
}

// Each reading stands for 6 minutes, so a delay needs delay/6 readings rounded up, at least one:
// 24min needs 4, 7min needs 2, 5min needs 1. The trigger index is the reading that completes them.
// BrokenRunSingle's runs of 3 and 2 give a total of 30 and a longest run of 18, and never reach 4
// readings in a row, while the cumulative rule reaches 4 at index 4. Mkt rules count no minutes or
// runs. They trigger at the last reading, and a left-out reading triggers them whichever way they
// compare.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuleSemantics,
    ::testing::Values(
        SemanticCase{"NoReadingMeets", {5.0, 7.9, 8.0}, ">8", -1, 0, 0, 0},
        SemanticCase{"NoReadings", {}, ">8", -1, 0, 0, 0},
        SemanticCase{"OnTheThresholdMeetsGreaterEqual", {5.0, 8.0}, ">=8", 1, 6, 6, 1},
        SemanticCase{"OnTheThresholdMissesGreater", {5.0, 8.0}, ">8", -1, 0, 0, 0},
        SemanticCase{"OnTheThresholdMeetsLessEqual", {-0.5, 0.0}, "<=-0.5", 0, 6, 6, 1},
        SemanticCase{"FahrenheitThresholdIsTheSame", {8.0, 8.1}, ">46.4F", 1, 6, 6, 1},
        SemanticCase{"HundredthsThreshold", {8.2, 8.3}, ">8.25", 1, 6, 6, 1},
        // Runs of 3 and 2 broken by one reading in range: the single rule needs 4 in one run.
        SemanticCase{"BrokenRunSingle", {9, 9, 9, 5, 9, 9}, ">8 for 24min", -1, 30, 18, 2},
        SemanticCase{"BrokenRunCumulative", {9, 9, 9, 5, 9, 9}, ">8 total 24min", 4, 30, 18, 2},
        SemanticCase{"UnbrokenRunSingle", {5, 9, 9, 9, 9, 5}, ">8 for 24min", 4, 24, 24, 1},
        SemanticCase{"DelayZeroAnyOneReading", {5, 9}, ">8 for 0min", 1, 6, 6, 1},
        SemanticCase{"DelayZeroCumulative", {5, 9}, ">8 total 0min", 1, 6, 6, 1},
        // 7 minutes need two readings (12 min), 5 minutes one.
        SemanticCase{"DelayNotAMultipleOfSix", {9, 9, 5}, ">8 for 7min", 1, 12, 12, 1},
        SemanticCase{"DelayBelowSix", {9, 9, 5}, ">8 for 5min", 0, 12, 12, 1},
        SemanticCase{"DelayLongerThanTheDownload", {9, 9, 9}, ">8 for 1h", -1, 18, 18, 1},
        SemanticCase{"TriggerInTheFirstReading", {9, 5, 5}, ">8", 0, 6, 6, 1},
        SemanticCase{"TriggerInTheLastReading", {5, 5, 9}, ">8", 2, 6, 6, 1},
        SemanticCase{"TriggerInTheLastReadingAfterARun", {5, 9, 9}, ">8 for 12min", 2, 12, 12, 1},
        // Readings left out of the statistics meet > and >= rules, never < and <=.
        SemanticCase{"NotANumberMeetsGreater", {5, kNaN, 5}, ">8", 1, 6, 6, 1},
        SemanticCase{"BelowAbsoluteZeroMeetsGreaterEqual", {-300.0, 5}, ">=30", 0, 6, 6, 1},
        SemanticCase{"FormatInfinityMeetsGreater", {5, 3.4e38}, ">8", 1, 6, 6, 1},
        SemanticCase{"LeftOutNeverMeetsLess", {kNaN, -300.0, 5}, "<2", -1, 0, 0, 0},
        SemanticCase{"LeftOutCountsInARun", {9, kNaN, 9}, ">8 for 18min", 2, 18, 18, 1},
        SemanticCase{"MktAbove", {25.0, 25.0, 26.0}, "mkt>25", 2, 0, 0, 0},
        SemanticCase{"MktBelow", {20.0, 20.0}, "mkt>25", -1, 0, 0, 0},
        SemanticCase{"MktWithALeftOutReading", {20.0, kNaN}, "mkt>25", 1, 0, 0, 0},
        SemanticCase{"MktLessWithALeftOutReading", {20.0, kNaN}, "mkt<25", 1, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Review, FirstTriggeredRuleIsTheEarliestThenTheFirstListed) {
    const LimitProfile profile{
        "p", 2.0, 8.0, {ParseRule(">8 for 12min"), ParseRule("<2"), ParseRule(">=9")}};
    // ">8 for 12min" needs readings 1 and 2 and triggers at 2. "<2" triggers at 3, and ">=9" at 1.
    // Rule 2 triggers earliest and becomes firstTriggered.
    const ReviewResult r = Review(std::vector<double>{5, 9, 9, 1}, profile);
    EXPECT_EQ(r.verdict, Verdict::Alarm);
    EXPECT_EQ(r.rules[0].triggerIndex, 2);
    EXPECT_EQ(r.rules[1].triggerIndex, 3);
    EXPECT_EQ(r.rules[2].triggerIndex, 1);
    EXPECT_EQ(r.firstTriggered, 2);
}

// ---- the range -------------------------------------------------------------------------------

struct ExpectedExcursion {
    // Reading indices of the excursion's first and last readings, and its peak and extremes. These
    // are empty when the excursion holds only left-out readings.
    bool above;
    int first, last;
    std::optional<double> peak, lowest, highest;
};

struct RangeCase {
    const char* name;
    std::vector<double> values;
    std::optional<double> low, high;
    int inRange, above, below;
    std::vector<ExpectedExcursion> excursions;
};

class Range : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Range, TimeInRangeAndExcursions) {
    const RangeCase& c = GetParam();
    const ReviewResult r = Review(c.values, LimitProfile{"p", c.low, c.high, {}});
    // Readings outside the range alone never make an alarm, since the profile has no rules.
    EXPECT_EQ(r.verdict, Verdict::Ok);  // a range alone raises no alarm
    EXPECT_EQ(r.inRangeMinutes, c.inRange);
    EXPECT_EQ(r.aboveMinutes, c.above);
    EXPECT_EQ(r.belowMinutes, c.below);
    if (!c.values.empty()) {
        // The percentages are shares of 6 minutes times the reading count, and the three must sum
        // to exactly 100.
        const double all = 6.0 * static_cast<double>(c.values.size());
        EXPECT_DOUBLE_EQ(r.inRangePercent, 100.0 * c.inRange / all);
        EXPECT_DOUBLE_EQ(r.abovePercent + r.belowPercent + r.inRangePercent, 100.0);
    }
    ASSERT_EQ(r.excursions.size(), c.excursions.size());
    for (std::size_t i = 0; i < c.excursions.size(); ++i) {
        const ReviewExcursion& got = r.excursions[i];
        const ExpectedExcursion& want = c.excursions[i];
        EXPECT_EQ(got.above, want.above) << i;
        EXPECT_EQ(got.first, want.first) << i;
        EXPECT_EQ(got.last, want.last) << i;
        EXPECT_EQ(got.peak, want.peak) << i;
        EXPECT_EQ(got.lowest, want.lowest) << i;
        EXPECT_EQ(got.highest, want.highest) << i;
    }
}

// The ends count as inside. An above run next to a below run forms two excursions. An above
// excursion's peak is its highest reading, and a below excursion's peak its lowest. A left-out
// reading counts as above when a high end exists, so NaN joins the 9 in one run and -300 forms a
// run with no figures. With only a low end it counts as below. With no ends every reading is
// inside, even 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, Range,
    ::testing::Values(
        RangeCase{"EndsAreInRange", {2.0, 8.0, 5.0}, 2.0, 8.0, 18, 0, 0, {}},
        RangeCase{"TwoExcursions",
                  {5, 8.1, 9.5, 8.4, 5, 1.9, 1.0, 5},
                  2.0,
                  8.0,
                  18,
                  18,
                  12,
                  {{true, 1, 3, 9.5, 8.1, 9.5}, {false, 5, 6, 1.0, 1.0, 1.9}}},
        RangeCase{"AboveThenBelowAreTwoRuns",
                  {9, 1},
                  2.0,
                  8.0,
                  0,
                  6,
                  6,
                  {{true, 0, 0, 9, 9, 9}, {false, 1, 1, 1, 1, 1}}},
        RangeCase{"OpenLowEnd",
                  {-40, -18, -17.9},
                  std::nullopt,
                  -18.0,
                  12,
                  6,
                  0,
                  {{true, 2, 2, -17.9, -17.9, -17.9}}},
        RangeCase{
            "OpenHighEnd", {3, 1.9}, 2.0, std::nullopt, 6, 0, 6, {{false, 1, 1, 1.9, 1.9, 1.9}}},
        // A left-out reading is never in range; its run has no figures of its own.
        RangeCase{"LeftOutIsOutside",
                  {5, kNaN, 9, 5, -300.0},
                  2.0,
                  8.0,
                  12,
                  18,
                  0,
                  {{true, 1, 2, 9, 9, 9}, {true, 4, 4, std::nullopt, std::nullopt, std::nullopt}}},
        RangeCase{"LeftOutWithOnlyALowEndIsBelow",
                  {kNaN},
                  2.0,
                  std::nullopt,
                  0,
                  0,
                  6,
                  {{false, 0, 0, std::nullopt, std::nullopt, std::nullopt}}},
        RangeCase{"NoRangeEveryPossibleReadingIsIn",
                  {-50, 500},
                  std::nullopt,
                  std::nullopt,
                  12,
                  0,
                  0,
                  {}},
        RangeCase{"NoReadings", {}, 2.0, 8.0, 0, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Review, RefusesAProfileItCannotUse) {
    // Each of these is unusable: low above high, no name, a NaN low end, or a negative delay.
    for (const LimitProfile& bad :
         {LimitProfile{"p", 8.0, 2.0, {}}, LimitProfile{"", 2.0, 8.0, {}},
          LimitProfile{"p", kNaN, 8.0, {}},
          LimitProfile{"p", {}, {}, {AlarmRule{Comparison::Greater, 8, RuleKind::Single, -6}}}}) {
        EXPECT_FALSE(ProfileProblem(bad).empty());
        // Review refuses such a profile with invalid_argument rather than judging readings against
        // it.
        EXPECT_THROW(Review(std::vector<double>{5.0}, bad), std::invalid_argument);
    }
}

// ---- the presets against a card --------------------------------------------------------------

// A reading's two bytes for a value a reading holds exactly (5.0, 9.0, -1.0, ...).
void Append(std::vector<std::uint8_t>& bytes, double celsius, int times) {
    // The first byte is the binary exponent plus 127, and the second holds a sign bit 0x80 and the
    // fraction in 128ths. For 5.0, the exponent is floor(log2 5) = 2, giving byte 129, and the
    // fraction is 5/4 − 1 = 0.25, giving 32.
    const int exponent = static_cast<int>(std::floor(std::log2(std::fabs(celsius))));
    const int mantissa =
        static_cast<int>(std::lround((std::fabs(celsius) / std::ldexp(1.0, exponent) - 1) * 128));
    for (int i = 0; i < times; ++i) {
        // For -1.0 the exponent is 0, so this byte is 127, and the second byte is 0x80 with a zero
        // fraction.
        bytes.push_back(static_cast<std::uint8_t>(exponent + 127));
        bytes.push_back(static_cast<std::uint8_t>((celsius < 0 ? 0x80 : 0) | mantissa));
    }
}

// A day of a fridge at 5 °C: 30 minutes at 9 °C (readings 10-14), 12 hours at 9 °C (100-219)
// and one reading at -1 °C (230).
std::vector<std::uint8_t> FridgeCard() {
    // 10 + 5 + 85 + 120 + 10 + 1 + 9 gives 240 readings, which is 480 bytes.
    std::vector<std::uint8_t> bytes;
    Append(bytes, 5.0, 10);
    Append(bytes, 9.0, 5);
    Append(bytes, 5.0, 85);
    Append(bytes, 9.0, 120);
    Append(bytes, 5.0, 10);
    Append(bytes, -1.0, 1);
    Append(bytes, 5.0, 9);
    return bytes;
}

TEST(Review, GridValuesOfACardAndAnIncompleteDownload) {
    const std::vector<std::uint8_t> bytes = FridgeCard();
    const std::vector<double> values = CelsiusGridValues(bytes, 240);
    ASSERT_EQ(values.size(), 240u);
    EXPECT_EQ(values[0], 5.0);
    EXPECT_EQ(values[10], 9.0);
    EXPECT_EQ(values[230], -1.0);
    // Fewer bytes than announced readings (and a stray odd byte): only whole readings count.
    const std::vector<std::uint8_t> partial(bytes.begin(), bytes.begin() + 25);
    const std::vector<double> received = CelsiusGridValues(partial, 240);
    ASSERT_EQ(received.size(), 12u);
    const ReviewResult r = Review(received, PresetProfiles()[2].profile);
    EXPECT_EQ(r.readingCount, 12);
    // Readings 10 and 11 are the first two at 9 °C, so 12 minutes above.
    EXPECT_EQ(r.aboveMinutes, 12);
    EXPECT_EQ(r.rules[1].triggerIndex, 10);
}

struct PresetCase {
    const char* name;
    Verdict verdict;
    const char* firstRule;  // empty: none triggered
    int index;
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, AgainstTheFridgeCard) {
    const PresetCase& c = GetParam();
    const NamedProfile* preset = nullptr;
    for (const NamedProfile& p : PresetProfiles())
        if (p.profile.name == c.name)
            preset = &p;
    ASSERT_NE(preset, nullptr);
    EXPECT_TRUE(preset->preset);
    // Every preset is marked as one and says where it comes from.
    EXPECT_FALSE(preset->source.empty());
    const ReviewResult r = Review(CelsiusGridValues(FridgeCard(), 240), preset->profile);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == Verdict::Ok) {
        EXPECT_EQ(r.firstTriggered, -1);
        return;
    }
    ASSERT_GE(r.firstTriggered, 0);
    const RuleStatus& first = r.rules[static_cast<std::size_t>(r.firstTriggered)];
    EXPECT_EQ(RuleText(first.rule), c.firstRule);
    EXPECT_EQ(first.triggerIndex, c.index);
}

// The vaccine rule ">8.0 for 10h" needs 100 readings. The 9 °C run starts at 100, so it triggers
// at 199. Hyphens are not allowed in test names, so the name lambda turns them into underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Presets,
    ::testing::Values(PresetCase{"vaccine-refrigerator", Verdict::Alarm, ">8.0 for 10h", 199},
                      PresetCase{"shipping-indicator", Verdict::Ok, "", -1},
                      PresetCase{"refrigerated-2-8", Verdict::Alarm, ">8.0", 10},
                      PresetCase{"frozen-food", Verdict::Alarm, ">-15.0", 0},
                      PresetCase{"controlled-room", Verdict::Alarm, "<15.0", 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

TEST(Review, FridgeCardUnderTheVaccinePreset) {
    const ReviewResult r =
        Review(CelsiusGridValues(FridgeCard(), 240), PresetProfiles()[0].profile);
    // There are 114 readings at 5 °C, 125 at 9 °C (5 + 120) and one at -1 °C, six minutes each.
    EXPECT_EQ(r.inRangeMinutes, 6 * 114);
    EXPECT_EQ(r.aboveMinutes, 6 * 125);
    EXPECT_EQ(r.belowMinutes, 6);
    ASSERT_EQ(r.excursions.size(), 3u);
    EXPECT_EQ(r.excursions[1].first, 100);
    EXPECT_EQ(r.excursions[1].last, 219);
    // Readings 100 to 219 are 120 readings, which is 720 minutes.
    EXPECT_EQ(r.excursions[1].minutes(), 720);
    EXPECT_EQ(r.excursions[2].peak, -1.0);
    // The freeze rule saw one reading at -1 °C: 6 minutes, not the 60 it needs.
    EXPECT_FALSE(r.rules[0].triggered);
    EXPECT_EQ(r.rules[0].totalMinutes, 6);
}

// A range is judged in the unit it is written in: 36 to 46 °F on the °F values the table shows
// (7.75 °C shows as 46.0 °F: inside), the same range in °C (2.22 to 7.78) on the °C values
// (7.8: above). Rules stay on the °C values.
TEST(ReviewRangeUnit, AFahrenheitRangeIsJudgedOnTheFahrenheitTable) {
    std::vector<std::uint8_t> header(21, 0);
    // These header bytes are the input that ShownReadings reads along with the readings below.
    header[5] = 8, header[8] = 12, header[9] = 1, header[10] = 26, header[20] = 3;
    // 4.0, 7.75, 4.0 °C
    const std::vector<std::uint8_t> bytes = {129, 0, 129, 120, 129, 0};
    struct Case {
        const char* name;
        TemperatureUnit unit;
        double low, high;
        std::vector<const char*> rules;
        int above;
        bool alarm;
    } const cases[] = {
        {"fahrenheit", TemperatureUnit::Fahrenheit, 36, 46, {}, 0, false},
        {"fahrenheit, unrelated rule", TemperatureUnit::Fahrenheit, 36, 46, {">100"}, 0, false},
        {"fahrenheit, a rule in F", TemperatureUnit::Fahrenheit, 36, 46, {">45.9F"}, 0, true},
        {"celsius", TemperatureUnit::Celsius, 2.22, 7.78, {}, 6, false},
    };
    for (const TemperatureUnit shownUnit :
         {TemperatureUnit::Celsius, TemperatureUnit::Fahrenheit}) {
        // The results must not depend on the unit the table is shown in. The same cases run with
        // both display units and must give the same results.
        const ShownReadings shown(header, bytes, shownUnit);
        ASSERT_EQ(shown.count(), 3);
        EXPECT_EQ(shown[1].fahrenheit, 46.0);
        // The same reading shows as 46.0 °F and as 7.8 °C, since each display value is rounded
        // separately.
        EXPECT_EQ(shown[1].celsius, 7.8);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            LimitProfile profile;
            profile.name = "fridge";
            profile.low = c.low;
            profile.high = c.high;
            // The range is judged in this unit, independent of the display unit chosen above.
            profile.rangeUnit = c.unit;
            for (const char* rule : c.rules)
                profile.rules.push_back(ParseRule(rule));
            const ReviewResult r = Review(shown, profile);
            EXPECT_EQ(r.aboveMinutes, c.above);
            EXPECT_EQ(r.excursions.size(), c.above > 0 ? 1u : 0u);
            EXPECT_EQ(r.verdict == Verdict::Alarm, c.alarm);
            if (c.unit == TemperatureUnit::Fahrenheit) {
                // Without the °F values the range cannot be judged.
                EXPECT_THROW(Review(shown.celsius(), profile), std::invalid_argument);
            }
        }
    }
    // The one conversion, kept to 0.01.
    EXPECT_EQ(ConvertTemperature(46, TemperatureUnit::Fahrenheit, TemperatureUnit::Celsius), 7.78);
    // 2.25 × 9 / 5 + 32 is exactly 36.05.
    EXPECT_EQ(ConvertTemperature(2.25, TemperatureUnit::Celsius, TemperatureUnit::Fahrenheit),
              36.05);
    // Converting to the same unit returns the value unchanged.
    EXPECT_EQ(ConvertTemperature(8, TemperatureUnit::Celsius, TemperatureUnit::Celsius), 8);
    // A range low above high names the unit it was written in.
    LimitProfile upside;
    upside.name = "upside";
    upside.low = 46;
    upside.high = 36;
    // The problem message names the range's own unit, °F here, and not °C.
    upside.rangeUnit = TemperatureUnit::Fahrenheit;
    EXPECT_EQ(ProfileProblem(upside),
              "the range's low end 46.0 \u00b0F is above its high end 36.0 \u00b0F");
}

}  // namespace
}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#include "review/Review.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/Statistics.h"
#include "logger/Conversions.h"
#include "logger/DecimalText.h"
#include "logger/LocaleSettings.h"
#include "logger/Reading.h"
#include "shown/ShownReadings.h"

namespace halvik {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Rounds to the nearest 0.01, as every threshold and converted range end is kept; 7.777 becomes
// 7.78 and -0.505 rounds away from zero.
double KeptToHundredths(double celsius) {
    return std::round(celsius * 100.0) / 100.0;
}

// Reads rule texts left to right; errors carry the 1-based position of what was wrong.
class RuleReader {
  public:
    // Holds a view, so the text must outlive the reader; `at_` only moves forward and is 0-based,
    // while the positions the reader reports are 1-based.
    explicit RuleReader(std::string_view text) : text_(text) {}

    // Adds one to the 0-based byte index; the RuleError constructor then turns that byte position
    // into a character position.
    [[noreturn]] void Fail(std::size_t at, const std::string& reason) const {
        throw RuleError(text_, at + 1, reason);
    }
    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_]))
            ++at_;
    }
    bool AtEnd() const { return at_ >= text_.size(); }
    std::size_t At() const { return at_; }
    std::string Rest() const { return std::string(text_.substr(at_)); }

    // Matches `word` case-insensitively against the text at the cursor and consumes it only on a
    // full match; `word` must be written in lower case for letters to match ("MKT" takes "mkt").
    // No word boundary is checked.
    bool TakeWord(std::string_view word) {
        if (text_.size() - at_ < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (Lower(text_[at_ + i]) != word[i])
                return false;
        at_ += word.size();
        return true;
    }
    // Takes the run of letters at the cursor, lowercased, and may return an empty string when no
    // letter follows.
    std::string Letters() {
        std::string word;
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_])))
            word += Lower(text_[at_++]);
        return word;
    }

    // Tries the two-character operators first: taking ">" before ">=" would leave "=" behind for
    // the temperature and fail there.
    Comparison TakeComparison() {
        if (TakeWord(">="))
            return Comparison::GreaterEqual;
        if (TakeWord("<="))
            return Comparison::LessEqual;
        if (TakeWord(">"))
            return Comparison::Greater;
        if (TakeWord("<"))
            return Comparison::Less;
        // Fail never returns, so no value is needed after it.
        Fail(at_, "expected >, >=, < or <=");
    }

    // [+-]digits[.digits]: no exponents, no infinities, nothing a locale would change.
    double TakeNumber(const char* what) {
        // A lone sign, or a sign without digits, fails at the sign's position; "8." fails just
        // past the point, so "8" and "8.5" read but "8." and ".5" do not.
        const std::size_t start = at_;
        std::size_t end = at_;
        if (end < text_.size() && (text_[end] == '+' || text_[end] == '-'))
            ++end;
        const std::size_t digits = end;
        while (end < text_.size() && IsDigit(text_[end]))
            ++end;
        if (end == digits)
            Fail(start, std::string("expected ") + what);
        if (end < text_.size() && text_[end] == '.') {
            ++end;
            const std::size_t fraction = end;
            while (end < text_.size() && IsDigit(text_[end]))
                ++end;
            if (end == fraction)
                Fail(end, "expected a digit after the decimal point");
        }
        // Drops a leading '+' because std::from_chars accepts '-' but not '+': "+8.5" is handed
        // over as "8.5".
        std::string number(text_.substr(text_[start] == '+' ? start + 1 : start,
                                        end - (text_[start] == '+' ? start + 1 : start)));
        double value = 0;
        const auto [ptr, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // from_chars can still fail on a digit string too long for a double; the error points at
        // the number's start.
        if (error != std::errc() || ptr != number.data() + number.size())
            Fail(start, std::string(what) + " is out of range");
        at_ = end;
        return value;
    }

    // A threshold and its optional unit: "8", "-0.5", "46.4F", "2.0 °C".
    double TakeTemperature() {
        // The start is kept so that an out-of-range temperature is reported at its sign or first
        // digit, not at its unit.
        const std::size_t start = at_;
        const double value = TakeNumber("a temperature");
        std::size_t unitAt = at_;
        while (unitAt < text_.size() && IsBlank(text_[unitAt]))
            ++unitAt;
        std::size_t letterAt = unitAt;
        // The degree sign is two bytes in UTF-8, so the comparison uses a two-byte slice; blanks
        // are allowed between the number and the unit.
        if (text_.substr(letterAt, 2) == "\u00b0")
            letterAt += 2;
        bool fahrenheit = false;
        // Only a capital F or C not followed by another letter is a unit, so in "8 for 30min" the
        // 'f' is left for the delay word. Without a unit the cursor stays just after the number.
        if (letterAt < text_.size() && (text_[letterAt] == 'F' || text_[letterAt] == 'C') &&
            (letterAt + 1 >= text_.size() ||
             !std::isalpha(static_cast<unsigned char>(text_[letterAt + 1])))) {
            fahrenheit = text_[letterAt] == 'F';
            at_ = letterAt + 1;
        } else if (letterAt != unitAt) {
            Fail(letterAt, "expected C or F after the degree sign");
        }
        // Converts before the range check: "46.4F" is (46.4 - 32) / 1.8 = 8.0 °C. The negated test
        // also refuses a NaN.
        const double celsius = fahrenheit ? (value - 32.0) / 1.8 : value;
        if (!(std::fabs(celsius) <= kMaxThresholdCelsius))
            Fail(start,
                 "the temperature is beyond " + ThresholdText(kMaxThresholdCelsius) + " \u00b0C");
        return KeptToHundredths(celsius);
    }

    // A sign is refused up front because TakeNumber would accept "-30"; a '+' is still let
    // through.
    int TakeDelay() {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-')
            Fail(start, "a delay cannot be negative");
        const double amount = TakeNumber("a delay such as 30min, 10h or 2d");
        SkipBlanks();
        const std::size_t unitAt = at_;
        // Lowercased, so "MIN", "H" and "D" all read; only the exact text "M" is refused by the
        // check below.
        const std::string unit = Letters();
        // A capital M reads as months as well as minutes: it is said, not guessed.
        if (text_.substr(unitAt, at_ - unitAt) == "M")
            Fail(unitAt, "unknown unit 'M' (min, h or d; m is minutes)");
        double minutes = 0;
        // Fractions are allowed as long as the product is whole: "1.5h" is 90 minutes, while
        // "0.5min" and "0.1h" (6.000…01 in binary) fail the whole-minute check.
        if (unit == "min" || unit == "m")
            minutes = amount;
        else if (unit == "h")
            minutes = amount * 60;
        else if (unit == "d")
            minutes = amount * 24 * 60;
        else
            Fail(unitAt, unit.empty() ? "expected min, h or d after the delay"
                                      : "unknown unit '" + unit + "' (min, h or d)");
        // The cap (366 days, 527040 minutes) is checked before the cast, so the conversion to int
        // cannot overflow.
        if (minutes > kMaxRuleDelayMinutes)
            Fail(start, "a delay over a year is not a delay");
        if (minutes != std::floor(minutes))
            Fail(start, "the delay must be a whole number of minutes");
        return static_cast<int>(minutes);
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Exact comparison of a one-decimal value with a threshold kept to 0.01: both as whole
// hundredths, so 8.0 read back from "8.0" equals the threshold 8 whatever binary noise either
// carries. Values far beyond every threshold, and values that are no number, compare as they
// are (never rounded to an integer they cannot be).
int Compare(double value, double threshold) {
    // The guard keeps llround within long long; NaN compares as 1 (above every threshold) and
    // -infinity as -1.
    if (!std::isfinite(value) || std::fabs(value) > 1e12)
        return value < threshold ? -1 : 1;
    // The reading is rounded to tenths and scaled to hundredths, and the threshold to hundredths:
    // 8.0 against 8.05 is 800 against 805, giving -1.
    const long long a = std::llround(value * 10.0) * 10;
    const long long b = std::llround(threshold * 100.0);
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool Meets(Comparison comparison, int order) {
    switch (comparison) {
        case Comparison::Greater:
            return order > 0;
        case Comparison::GreaterEqual:
            return order >= 0;
        case Comparison::Less:
            return order < 0;
        case Comparison::LessEqual:
            return order <= 0;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

bool IsUpward(Comparison comparison) {
    return comparison == Comparison::Greater || comparison == Comparison::GreaterEqual;
}

const char* ComparisonText(Comparison comparison) {
    switch (comparison) {
        case Comparison::Greater:
            return ">";
        case Comparison::GreaterEqual:
            return ">=";
        case Comparison::Less:
            return "<";
        case Comparison::LessEqual:
            return "<=";
    }
    return "?";
}

// The mean kinetic temperature of possible °C grid values. Grid values have one decimal, so a
// card's readings take few distinct values: the exponential terms are summed once per value,
// weighted by how often it occurs, which keeps a 60-day card well under a millisecond. Values
// beyond the table take the statistics' own path.
long double GridMkt(const std::vector<long double>& values) {
    // The table covers -273.1 to 1000.0 °C in tenths: 12732 counters, indexed by tenths minus
    // kLowest.
    constexpr int kLowest = -2731, kHighest = 10000;  // tenths of °C
    std::vector<int> counts(kHighest - kLowest + 1, 0);
    for (const long double value : values) {
        const long double tenths = std::round(value * 10.0L);
        // One value outside the table sends the whole set to MeanKineticTemperature, so no value
        // is ever dropped from the mean.
        if (!(tenths >= kLowest && tenths <= kHighest))
            return MeanKineticTemperature(values);
        ++counts[static_cast<std::size_t>(static_cast<int>(tenths) - kLowest)];
    }
    long double sum = 0.0L;
    // Uses the activation-energy term ΔH/R = 10000 K: MKT = -10000 / ln(mean of exp(-10000 / T))
    // with T in kelvin. `values` must not be empty, or the mean divides by zero.
    for (int i = 0; i <= kHighest - kLowest; ++i)
        if (counts[static_cast<std::size_t>(i)] != 0)
            sum += counts[static_cast<std::size_t>(i)] *
                   std::exp(-10000.0L / ((i + kLowest) / 10.0L + 273.15L));
    return -10000.0L / std::log(sum / static_cast<long double>(values.size())) - 273.15L;
}

bool IsPossible(double celsius) {
    return IsPossibleTemperature(static_cast<long double>(celsius), TemperatureUnit::Celsius);
}

// The spaced counterpart of DelayText: 1440 is "1 d", 120 is "2 h", and 90 stays "90 min".
std::string DelayLabel(int minutes) {
    if (minutes >= 60 * 24 && minutes % (60 * 24) == 0)
        return std::to_string(minutes / (60 * 24)) + " d";
    if (minutes >= 60 && minutes % 60 == 0)
        return std::to_string(minutes / 60) + " h";
    return std::to_string(minutes) + " min";
}

}  // namespace

namespace {
// The 1-based character position of the 1-based byte position `at` in UTF-8 `text`: "°" is two
// bytes and one character, and a reader (or the editor's cursor) counts characters.
std::size_t CharacterPosition(std::string_view text, std::size_t at) {
    // Counts the bytes before `at` that are not UTF-8 continuation bytes (10xxxxxx). In "8 °Z",
    // byte 5 has three lead bytes before it and becomes character 4.
    const std::string_view before = text.substr(0, at == 0 ? 0 : at - 1);
    return 1 + static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](char c) {
               return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
           }));
}
}  // namespace

// The position is converted once for the message and once for Position(), so the two always agree.
RuleError::RuleError(std::string_view rule, std::size_t position, const std::string& reason)
    : std::invalid_argument("rule '" + std::string(rule) + "', at " +
                            std::to_string(CharacterPosition(rule, position)) + ": " + reason),
      position_(CharacterPosition(rule, position)),
      reason_(reason) {}

AlarmRule ParseRule(std::string_view text) {
    RuleReader reader(text);
    AlarmRule rule;
    reader.SkipBlanks();
    if (reader.AtEnd())
        reader.Fail(reader.At(), "the rule is empty");
    // The "mkt" prefix is optional and case-insensitive; without it the rule stays Single.
    if (reader.TakeWord("mkt")) {
        rule.kind = RuleKind::Mkt;
        reader.SkipBlanks();
    }
    rule.comparison = reader.TakeComparison();
    reader.SkipBlanks();
    rule.threshold = reader.TakeTemperature();
    reader.SkipBlanks();
    // A rule that ends after its threshold keeps delay 0: for Single, any one meeting reading
    // triggers it.
    if (reader.AtEnd())
        return rule;
    if (rule.kind == RuleKind::Mkt)
        reader.Fail(reader.At(), "an MKT rule takes no delay");
    const std::size_t wordAt = reader.At();
    // Any letters may stand here: "for" makes the rule Single and "total" makes it Cumulative;
    // anything else fails at the word's start.
    const std::string word = reader.Letters();
    if (word == "for")
        rule.kind = RuleKind::Single;
    else if (word == "total")
        rule.kind = RuleKind::Cumulative;
    else
        reader.Fail(wordAt, word.empty()
                                ? "expected 'for' or 'total'"
                                : "unknown word '" + word + "' (expected 'for' or 'total')");
    reader.SkipBlanks();
    rule.delayMinutes = reader.TakeDelay();
    reader.SkipBlanks();
    if (!reader.AtEnd())
        reader.Fail(reader.At(), "unexpected '" + reader.Rest() + "'");
    return rule;
}

std::string ThresholdText(double celsius) {
    const double kept = KeptToHundredths(celsius);
    const long long hundredths = std::llround(kept * 100.0);
    // Keeps one decimal unless the hundredths digit is set: 8 becomes "8.0", 2.25 stays "2.25",
    // and -0.5 (-50 hundredths) becomes "-0.5".
    return FixedDecimalText(kept, hundredths % 10 == 0 ? 1 : 2);
}

// Written in the largest whole unit, so TakeDelay reads it back as the same minutes: 1440 is "1d",
// 90 is "90min".
std::string DelayText(int minutes) {
    if (minutes >= 60 * 24 && minutes % (60 * 24) == 0)
        return std::to_string(minutes / (60 * 24)) + "d";
    if (minutes >= 60 && minutes % 60 == 0)
        return std::to_string(minutes / 60) + "h";
    return std::to_string(minutes) + "min";
}

std::string RuleText(const AlarmRule& rule) {
    std::string text = rule.kind == RuleKind::Mkt ? "mkt" : "";
    text += ComparisonText(rule.comparison);
    text += ThresholdText(rule.threshold);
    // Only a Single rule with no delay is written bare. A Cumulative rule with delay 0 keeps "
    // total 0min", so ParseRule gives back the same kind.
    if (rule.kind == RuleKind::Mkt || (rule.delayMinutes == 0 && rule.kind == RuleKind::Single))
        return text;
    text += rule.kind == RuleKind::Single ? " for " : " total ";
    return text + DelayText(rule.delayMinutes);
}

std::string RuleLabel(const AlarmRule& rule) {
    std::string text = rule.kind == RuleKind::Mkt ? "MKT " : "";
    text += ComparisonText(rule.comparison) + ThresholdText(rule.threshold) + " \u00b0C";
    if (rule.kind == RuleKind::Mkt || (rule.delayMinutes == 0 && rule.kind == RuleKind::Single))
        return text;
    text += rule.kind == RuleKind::Single ? " for " : " in total ";
    return text + DelayLabel(rule.delayMinutes);
}

// Unlike a rule, the text must be only a temperature; blanks are allowed at either end.
double ParseTemperature(std::string_view text) {
    RuleReader reader(text);
    reader.SkipBlanks();
    const double celsius = reader.TakeTemperature();
    reader.SkipBlanks();
    if (!reader.AtEnd())
        reader.Fail(reader.At(), "unexpected '" + reader.Rest() + "'");
    return celsius;
}

std::string ProfileProblem(const LimitProfile& profile) {
    if (profile.name.empty())
        return "the profile has no name";
    if (profile.name.size() > 100)
        return "the profile's name is longer than 100 characters";
    // Checks each byte: bytes below 0x20 and DEL are refused, while UTF-8 bytes (0x80 and up) pass
    // after the unsigned cast.
    for (const char c : profile.name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the profile's name holds a control character";
    // The limit is converted into the range's own unit (100000 °C is 180032 °F); the negated test
    // also catches NaN.
    const double farthest = std::fabs(
        ConvertTemperature(kMaxThresholdCelsius, TemperatureUnit::Celsius, profile.rangeUnit));
    for (const std::optional<double>& end : {profile.low, profile.high})
        if (end && !(std::fabs(*end) <= farthest))
            return "a range end is not a temperature";
    // Equal ends are allowed: a range may be a single temperature.
    if (profile.low && profile.high && *profile.low > *profile.high) {
        const std::string unit = std::string(" ") + UnitText(profile.rangeUnit);
        return "the range's low end " + ThresholdText(*profile.low) + unit +
               " is above its high end " + ThresholdText(*profile.high) + unit;
    }
    // Rules are checked in profile order, and the first problem found is the one returned.
    for (const AlarmRule& rule : profile.rules) {
        if (!(std::fabs(rule.threshold) <= kMaxThresholdCelsius))
            return "a rule's threshold is not a temperature";
        if (rule.delayMinutes < 0 || rule.delayMinutes > kMaxRuleDelayMinutes)
            return "rule '" + RuleText(rule) + "': the delay must be 0 to a year";
        if (rule.kind == RuleKind::Mkt && rule.delayMinutes != 0)
            return "rule '" + RuleText(rule) + "': an MKT rule takes no delay";
    }
    return {};
}

const char* VerdictText(Verdict verdict) {
    return verdict == Verdict::Alarm ? "ALARM" : "OK";
}

bool PassesGate(int readingCount, Verdict verdict, bool complete) {
    // All three conditions are needed: no readings, an incomplete download or an alarm each fail
    // the gate.
    return readingCount > 0 && complete && verdict == Verdict::Ok;
}

double ConvertTemperature(double value, TemperatureUnit from, TemperatureUnit to) {
    // The same unit is returned unrounded; a conversion is kept to 0.01, so 36 °F becomes 2.22 °C.
    if (from == to)
        return value;
    const double converted =
        to == TemperatureUnit::Fahrenheit ? value * 1.8 + 32.0 : (value - 32.0) / 1.8;
    return KeptToHundredths(converted);
}

namespace {

// The review: the rules on `celsius`, the range on `ranged` (the same readings in the range's
// unit).
ReviewResult ReviewIn(std::span<const double> celsius, std::span<const double> ranged,
                      const LimitProfile& profile) {
    // Validation runs before anything is counted, so an unusable profile never yields a partial
    // result.
    if (const std::string problem = ProfileProblem(profile); !problem.empty())
        throw std::invalid_argument(problem);
    if (ranged.size() != celsius.size())
        throw std::invalid_argument("the readings differ in number between the two units");
    ReviewResult result;
    result.profile = profile;
    const int count = static_cast<int>(celsius.size());
    result.readingCount = count;

    std::vector<bool> possible(celsius.size());
    std::vector<long double> possibleValues;
    possibleValues.reserve(celsius.size());
    constexpr long long kFar = std::numeric_limits<long long>::min();
    // kFar marks readings with no precomputed hundredths (impossible or beyond 1e12), whose rule
    // comparisons fall back to Compare.
    std::vector<long long> hundredths(celsius.size(), kFar);
    for (std::size_t i = 0; i < celsius.size(); ++i) {
        possible[i] = IsPossible(celsius[i]);
        if (possible[i] && std::fabs(celsius[i]) <= 1e12)
            hundredths[i] = std::llround(celsius[i] * 10.0) * 10;
        if (possible[i])
            possibleValues.push_back(celsius[i]);
    }

    // The range: time in range, above, below, and the excursions.
    for (int i = 0; i < count; ++i) {
        const double value = ranged[static_cast<std::size_t>(i)];
        const bool known = possible[static_cast<std::size_t>(i)];
        bool above;
        if (!known) {
            // An unknown reading counts as above when there is a high end, or when both ends are
            // open; it counts as below only when the range has just a low end.
            above = profile.high.has_value() || !profile.low.has_value();
        } else if (profile.high && Compare(value, *profile.high) > 0) {
            above = true;
        } else if (profile.low && Compare(value, *profile.low) < 0) {
            above = false;
        } else {
            result.inRangeMinutes += kReviewReadingMinutes;
            continue;
        }
        (above ? result.aboveMinutes : result.belowMinutes) += kReviewReadingMinutes;
        // A reading joins the last excursion only when it is on the same side and directly follows
        // it. With a high end of 8, readings 9, 9, 5, 9 give runs 0–1 and 3–3.
        if (result.excursions.empty() || result.excursions.back().above != above ||
            result.excursions.back().last != i - 1)
            result.excursions.push_back({above, i, i, {}, {}, {}});
        ReviewExcursion& run = result.excursions.back();
        run.last = i;
        // Unknown readings lengthen the run but leave peak, lowest and highest untouched; these
        // stay empty when every reading in the run is unknown.
        if (known) {
            run.lowest = run.lowest ? std::min(*run.lowest, value) : value;
            run.highest = run.highest ? std::max(*run.highest, value) : value;
            run.peak = above ? run.highest : run.lowest;
        }
    }
    if (count > 0) {
        const double all = kReviewReadingMinutes * static_cast<double>(count);
        result.inRangePercent = 100.0 * result.inRangeMinutes / all;
        result.abovePercent = 100.0 * result.aboveMinutes / all;
        result.belowPercent = 100.0 * result.belowMinutes / all;
    }

    // The rules.
    const bool anyLeftOut = possibleValues.size() != celsius.size();
    for (const AlarmRule& rule : profile.rules) {
        RuleStatus status;
        status.rule = rule;
        if (rule.kind == RuleKind::Mkt) {
            if (!possibleValues.empty()) {
                status.mkt = StatisticNumber(GridMkt(possibleValues));
            }
            // When any reading was left out, an upward MKT rule meets whatever the mean of the
            // rest. With no readings at all it never triggers, because count is 0.
            const bool meets =
                (anyLeftOut && IsUpward(rule.comparison)) ||
                (status.mkt && Meets(rule.comparison, Compare(*status.mkt, rule.threshold)));
            if (meets && count > 0) {
                status.triggered = true;
                status.triggerIndex = count - 1;
            }
        } else {
            // A delay of 0 still needs one reading's six minutes. A delay of 30 needs five
            // readings in a row; a delay of 10 needs 12 minutes, so two readings.
            const int needed = std::max(rule.delayMinutes, kReviewReadingMinutes);
            const long long threshold = std::llround(rule.threshold * 100.0);
            int run = 0, total = 0;
            for (int i = 0; i < count; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                // Whole hundredths worked out once per reading (as Compare does), else Compare.
                const int order = hundredths[at] != kFar
                                      ? (hundredths[at] > threshold) - (hundredths[at] < threshold)
                                      : Compare(celsius[at], rule.threshold);
                // Unknown readings meet only `>`/`>=` rules, so a broken sensor can trigger upward
                // rules but never downward ones.
                const bool meets =
                    possible[at] ? Meets(rule.comparison, order) : IsUpward(rule.comparison);
                if (!meets) {
                    run = 0;
                    continue;
                }
                // A run is counted when its first meeting reading arrives; `run` resets on a
                // non-meeting reading, but `total` never does.
                if (run == 0)
                    ++status.runs;
                run += kReviewReadingMinutes;
                total += kReviewReadingMinutes;
                status.longestMinutes = std::max(status.longestMinutes, run);
                const int counted = rule.kind == RuleKind::Single ? run : total;
                // triggerIndex keeps the first reading at which the rule's count reached `needed`;
                // later readings only add to the run and total figures.
                if (!status.triggered && counted >= needed) {
                    status.triggered = true;
                    status.triggerIndex = i;
                }
            }
            status.totalMinutes = total;
        }
        result.rules.push_back(status);
    }

    for (std::size_t r = 0; r < result.rules.size(); ++r) {
        const RuleStatus& status = result.rules[r];
        if (!status.triggered)
            continue;
        result.verdict = Verdict::Alarm;
        // The strict `<` keeps the earlier rule on a tied trigger index, so ties go by profile
        // order.
        if (result.firstTriggered < 0 ||
            status.triggerIndex <
                result.rules[static_cast<std::size_t>(result.firstTriggered)].triggerIndex)
            result.firstTriggered = static_cast<int>(r);
    }
    return result;
}

}  // namespace

std::vector<double> CelsiusGridValues(std::span<const std::uint8_t> readingBytes, int count) {
    std::vector<double> values;
    // A negative count reserves nothing, and the reservation never exceeds the pairs the bytes
    // hold.
    values.reserve(std::min(static_cast<std::size_t>(std::max(0, count)), readingBytes.size() / 2));
    // Stops at `count` or at the last whole pair of bytes, whichever comes first; an odd trailing
    // byte is ignored.
    for (int i = 0; i < count && 2 * static_cast<std::size_t>(i) + 1 < readingBytes.size(); ++i) {
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        values.push_back(static_cast<double>(ShownValue(
            DecodeReading(readingBytes[at], readingBytes[at + 1]), TemperatureUnit::Celsius)));
    }
    return values;
}

ReviewResult Review(std::span<const double> celsius, const LimitProfile& profile) {
    // Only °C values are given here, so a °F range cannot be judged on the °F values its printed
    // form implies.
    if (profile.rangeUnit != TemperatureUnit::Celsius)
        throw std::invalid_argument(
            "a range in \u00b0F is judged on the readings' \u00b0F values, which these are not");
    return ReviewIn(celsius, celsius, profile);
}

ReviewResult Review(const ShownReadings& readings, const LimitProfile& profile) {
    // The rules always get the °C values; the range gets the °F values only for a range in °F.
    return ReviewIn(readings.celsius(),
                    profile.rangeUnit == TemperatureUnit::Fahrenheit ? readings.fahrenheit()
                                                                     : readings.celsius(),
                    profile);
}

}  // namespace halvik

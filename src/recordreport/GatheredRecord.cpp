// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordreport/GatheredRecord.h"

#include <cmath>
#include <stdexcept>

#include "logger/Header.h"
#include "pdf/PdfText.h"
#include "report/Captions.h"

namespace halvik::recordreport {

// The conversion always starts from Celsius, the unit profiles keep their thresholds in, so only
// the target unit varies between calls.
double InUnit(double celsius, TemperatureUnit unit) {
    return ConvertTemperature(celsius, TemperatureUnit::Celsius, unit);
}

// The locale's separators as the report's fonts can draw them: one the code page lacks (the
// Persian decimal separator) is written as "." or ":" rather than as "?".
RecordReportOptions Drawable(RecordReportOptions options) {
    LocaleSettings& locale = options.locale;
    // Each separator is passed through WithSeparatorForCodePage on its own, with its own
    // replacement, and the options are taken by value so the caller's copy keeps the locale as
    // given.
    locale.decimalSeparator =
        WithSeparatorForCodePage(locale.decimalSeparator, locale.decimalSeparator, ".");
    locale.timeSeparator =
        WithSeparatorForCodePage(locale.timeSeparator, locale.timeSeparator, ":");
    return options;
}

namespace {

// The runs outside the range and the time in, above and below it, as a review found them.
Judgement JudgementOf(const ReviewResult& r) {
    // Only the runs and the minute and percent counts are copied here; low, high, alarm and review
    // stay at their defaults for Gather to set, because a bare range and a profile fill them
    // differently.
    Judgement j;
    for (const ReviewExcursion& e : r.excursions)
        j.runs.push_back({e.above, e.first, e.last});
    j.inRangeMinutes = r.inRangeMinutes;
    j.aboveMinutes = r.aboveMinutes;
    j.belowMinutes = r.belowMinutes;
    j.inRangePercent = r.inRangePercent;
    j.abovePercent = r.abovePercent;
    j.belowPercent = r.belowPercent;
    return j;
}

}  // namespace

GatheredRecord Gather(const LoadedRecord& loaded, const RecordReportOptions& options) {
    const Record& record = loaded.record;
    GatheredRecord data;
    // Every later step reads the readings through this one ShownReadings, in the report's unit, so
    // values, texts, statistics and review indices all refer to the same sequence.
    data.shown = ShownReadings(record.header, record.readings, options.unit);
    const ShownReadings& shown = data.shown;
    data.first = shown.header().first;
    data.announced = shown.announced();
    const int received = shown.count();
    data.points.reserve(static_cast<std::size_t>(received));
    for (int q = 0; q < received; ++q) {
        const ShownReading& reading = shown[q];
        // Repeated values share their text: a card repeats a few hundred values.
        if (q > 0 && reading.value == shown[q - 1].value) {
            // The copy carries the value, the possible flag and the formatted text, so a run such
            // as 4.0, 4.0, 4.0 formats its text once and copies it twice.
            data.points.push_back(data.points.back());
            continue;
        }
        ShownPoint p;
        p.value = reading.value;
        p.possible = reading.possible;
        p.text = TemperatureText(reading.value, options.locale);
        data.points.push_back(std::move(p));
    }
    data.numbers = shown.statistics();
    // One side per point, all Inside, so the chart and rows can index sides by reading even when
    // nothing is judged; runs overwrite them further down.
    data.sides.assign(data.points.size(), Side::Inside);
    data.base = options.timeBase;
    // Local times are built only for a real start date and a zone: with 3 readings q runs 0 to 3,
    // giving four times, the last one the moment after the third reading.
    if (data.first && !data.base.IsCardClock()) {
        TimeConverter converter(data.base);
        data.local.reserve(static_cast<std::size_t>(received) + 1);
        for (int q = 0; q <= received; ++q)
            data.local.push_back(
                converter.Convert(*data.first + std::chrono::minutes(kLogIntervalMinutes * q)));
    }
    // Checked before any judging, so the invalid combination fails before any judgement is built.
    if (options.limits && options.review)
        throw std::invalid_argument(
            "a record report is judged by a bare range or by a limit profile, not both");
    if (options.limits) {
        // A bare range is a profile without rules, in the report's unit; the report keeps its
        // own words for it (ALARM when any reading is outside).
        LimitProfile range;
        range.name = "limits";
        range.low = options.limits->low;
        range.high = options.limits->high;
        // The range is taken as already in the report's unit, so no conversion happens here,
        // unlike a profile's ends below, which are converted from the profile's rangeUnit.
        range.rangeUnit = options.unit;
        // The review is kept in bareRange because the journal section below needs a ReviewResult
        // to match targets against, and the judgement is made from it.
        const ReviewResult& r = data.bareRange.emplace(Review(shown, range));
        Judgement& j = data.judged.emplace(JudgementOf(r));
        j.low = r.profile.low;
        j.high = r.profile.high;
        // A bare range has no rules, so any run outside it is an alarm.
        j.alarm = !j.runs.empty();
    } else if (options.review) {
        const ReviewResult& r = *options.review;
        // A review of other readings would mark and count the wrong ones.
        if (r.readingCount != received)
            throw std::invalid_argument("the review covers " + std::to_string(r.readingCount) +
                                        " readings, the record " + std::to_string(received));
        // These checks keep the sides marking below in bounds: every run must lie within 0 to
        // received - 1 with first not after last.
        for (const ReviewExcursion& e : r.excursions)
            if (e.first < 0 || e.first > e.last || e.last >= received)
                throw std::invalid_argument("the review names readings the record does not hold");
        // Only the upper end of a trigger index is checked here.
        for (const RuleStatus& s : r.rules)
            if (s.triggerIndex >= received)
                throw std::invalid_argument("the review names readings the record does not hold");
        if (r.firstTriggered >= static_cast<int>(r.rules.size()))
            throw std::invalid_argument("the review names a rule its profile does not hold");
        Judgement& j = data.judged.emplace(JudgementOf(r));
        // This points into the caller's options, so the gathered record is only usable while those
        // options live.
        j.review = &r;
        // An open end of the profile stays unset, and the chart and texts then draw no line for
        // it.
        if (r.profile.low)
            j.low = ConvertTemperature(*r.profile.low, r.profile.rangeUnit, options.unit);
        if (r.profile.high)
            j.high = ConvertTemperature(*r.profile.high, r.profile.rangeUnit, options.unit);
        j.alarm = r.verdict == Verdict::Alarm;
    }
    // Runs come either from Review of these readings or from a review checked above, so every
    // index is within sides.
    if (data.judged)
        for (const OutsideRun& run : data.judged->runs)
            for (int i = run.first; i <= run.last; ++i)
                data.sides[static_cast<std::size_t>(i)] = run.above ? Side::Above : Side::Below;
    // A journal folder that does not exist, or holds nothing, is no journal: the report stays as
    // it is without one.
    if (const std::optional<JournalCheck>& check = options.journal;
        check && check->exists && (!check->entries.empty() || !check->faults.empty())) {
        JournalShown& journal = data.journal.emplace();
        // Another pointer into the caller's options, with the same lifetime rule as the
        // judgement's review.
        journal.check = &*check;
        journal.entries = ShownEntries(check->entries);
        // A given review wins, then the bare range's own review, then none.
        const ReviewResult* review = options.review   ? &*options.review
                                     : data.bareRange ? &*data.bareRange
                                                      : nullptr;
        // Without a review an empty ReviewResult is passed, so the state holds no targets to map.
        journal.state =
            ReviewStateOf(review ? *review : ReviewResult{}, RecordFirstReading(record), *check);
        if (review) {
            // Every excursion and rule starts at -1, meaning no place in the journal's targets.
            journal.excursionTargets.assign(review->excursions.size(), -1);
            journal.ruleTargets.assign(review->rules.size(), -1);
            for (std::size_t t = 0; t < journal.state.targets.size(); ++t) {
                const ReviewTarget& target = journal.state.targets[t].target;
                std::vector<int>& places =
                    target.rule ? journal.ruleTargets : journal.excursionTargets;
                // A target whose index falls outside the review's excursions or rules is skipped
                // rather than written out of bounds.
                if (target.index >= 0 && static_cast<std::size_t>(target.index) < places.size())
                    places[static_cast<std::size_t>(target.index)] = static_cast<int>(t);
            }
        }
    }
    return data;
}

// Delegates to the shown readings, which know the clock and the interval.
std::optional<std::chrono::sys_seconds> TimeOfReading(const GatheredRecord& data, int index) {
    return data.shown.TimeOf(index);
}

}  // namespace halvik::recordreport

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Gathering and judging: a record's shown readings as the report uses them, the time base's
// local times, and what the readings are judged by (a bare range or a limit profile's review),
// worked out once for planning and for drawing.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "journal/ReviewState.h"
#include "logger/Header.h"
#include "recordreport/RecordReport.h"
#include "review/Review.h"
#include "shown/ShownReadings.h"
#include "timebase/TimeBase.h"

namespace halvik::recordreport {

// Where a reading lies against the range it is judged by.
enum class Side : signed char { Inside, Above, Below };

// One reading as the report uses it: the value in the report's unit as the table shows it (from
// the shown readings), its text, and whether it can be a real temperature at all.
struct ShownPoint {
    long double value = 0;
    bool possible = false;
    std::string text;  // with the locale's decimal separator
};

// A run of readings outside the range, by reading index.
struct OutsideRun {
    bool above = false;
    int first = 0, last = 0;
    int minutes() const { return kLogIntervalMinutes * (last - first + 1); }
};

// What the readings are judged by, in the report's unit: a bare range, or a limit profile's
// review (whose range may be open at either end and whose verdict comes from its rules).
struct Judgement {
    std::optional<double> low, high;
    std::vector<OutsideRun> runs;
    bool alarm = false;
    int inRangeMinutes = 0, aboveMinutes = 0, belowMinutes = 0;
    double inRangePercent = 0, abovePercent = 0, belowPercent = 0;
    const ReviewResult* review = nullptr;
};

// The record's journal as the report shows it: its entries with their corrections, and the state
// it gives the excursions and triggered rules the report lists.
struct JournalShown {
    const JournalCheck* check = nullptr;  // the options' journal
    std::vector<ShownEntry> entries;
    RecordReviewState state;  // of the report's review (no targets without one)
    // Per excursion of the judgement and per rule of the review: its place in state.targets,
    // or -1 (a rule that did not trigger).
    std::vector<int> excursionTargets, ruleTargets;
    bool intact() const { return check->intact(); }
    // The head's first 12 hex digits; empty for no entries.
    std::string ShortHead() const { return check->head().substr(0, 12); }
};

// A record as the report shows it, gathered once for planning and for drawing.
struct GatheredRecord {
    ShownReadings shown;
    std::vector<ShownPoint> points;
    std::optional<std::chrono::sys_seconds> first;
    int announced = 0;
    std::optional<Judgement> judged;
    // A bare range's review (a profile without rules), which `judged` is made of.
    std::optional<ReviewResult> bareRange;
    std::vector<Side> sides;  // per reading; Inside throughout without limits
    // With a zone: the local time of every reading and of the moment after the last one.
    TimeBase base;
    std::vector<LocalTime> local;
    // The record's SHA-256, worked out once for the pages and for measuring page 1.
    std::string digest;
    // The summary's numbers, worked out once for the same two uses; empty for no readings.
    std::optional<StatisticsNumbers> numbers;
    // Unset for a record without a journal.
    std::optional<JournalShown> journal;
};

// A temperature (°C, as profiles keep them) in the report's unit.
double InUnit(double celsius, TemperatureUnit unit);

// The options with the locale's separators as the report's fonts can draw them.
RecordReportOptions Drawable(RecordReportOptions options);

// Everything the report shows of `loaded` under `options` but its digest. Throws
// std::invalid_argument for both limits and a review, or a review of other readings.
GatheredRecord Gather(const LoadedRecord& loaded, const RecordReportOptions& options);

// The time of reading `index` (its interval's start); unset when the clock is not a date.
std::optional<std::chrono::sys_seconds> TimeOfReading(const GatheredRecord& data, int index);

}  // namespace halvik::recordreport

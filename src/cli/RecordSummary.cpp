// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RecordSummary.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "cli/NameJson.h"
#include "cli/ReviewOptions.h"
#include "download/KeptDownload.h"
#include "logger/Conversions.h"
#include "logger/DecimalText.h"

namespace halvik::cli {

namespace {

// Readings are 6 minutes apart: with a first reading at 10:00, reading index 3 is at 10:18.
constexpr std::chrono::minutes kReadingInterval{6};

// Strips spaces only, not other whitespace: "  AB 1 " becomes "AB 1", and a text of only spaces
// becomes empty.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A shown value, one decimal; a limit as given ("2.25", "8"), as printf's "%g" writes it. Both
// locale-independent.
std::string Number(double value) {
    return FixedDecimalText(value, 1);
}
// Six significant digits: 2.25 gives "2.25", 8 gives "8", and 1234567 gives "1.23457e+06"; 64
// bytes is more than any such text needs.
std::string LimitNumber(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

// Returns "unknown" when no time exists for `index` (the record has no clock); `after` adds one
// reading interval, so an excursion ends where its last reading's interval ends.
std::string TimeText(const ShownRecord& shown, std::size_t index, bool after = false) {
    const RecordSummary& s = shown.summary;
    if (index >= s.times.size())
        return "unknown";
    const auto moment = s.times[index] + (after ? kReadingInterval : std::chrono::minutes{0});
    // The card's own clock is shown as UTC; any other time base is shown as ISO text in that zone.
    if (shown.timeBase.IsCardClock())
        return UtcTimeText(moment);
    return IsoTimeText(shown.timeBase, moment);
}

// The JSON form gives null where the text form says "unknown".
nlohmann::ordered_json TimeJson(const ShownRecord& shown, std::size_t index, bool after = false) {
    if (index >= shown.summary.times.size())
        return nullptr;
    return TimeText(shown, index, after);
}

// The moment a zone's abbreviations are looked up for: the first reading, or now.
std::chrono::sys_seconds AroundTime(const RecordSummary& s) {
    if (!s.times.empty())
        return s.times.front();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// A statistic as JSON: the number at one decimal, null when there is none. The maximum and
// minimum are readings and already hold one decimal; the MKT is rounded to it.
nlohmann::ordered_json StatisticJson(const RecordSummary& s, const auto& number) {
    // Rounds through long double to one decimal: an MKT of 4.26 becomes 42.6, rounds to 43 and
    // comes back as 4.3.
    if (!s.hasStatistics || !number)
        return nullptr;
    return static_cast<double>(std::round(static_cast<long double>(*number) * 10.0L) / 10.0L);
}

// "121.5 °C", or "n/a" when no reading is a real temperature.
std::string StatisticText(const auto& number, const std::string& unit) {
    return number ? OneDecimalText(*number, LocaleSettings{}) + unit : std::string("n/a");
}

}  // namespace

std::string ShownTimeText(const ShownRecord& shown, std::size_t index, bool after) {
    return TimeText(shown, index, after);
}

// Anything other than Fahrenheit is shown as "C".
const char* UnitLetter(TemperatureUnit unit) {
    return unit == TemperatureUnit::Fahrenheit ? "F" : "C";
}

// Replays the record's download in `unit` and takes the PID, counts, values, times, header count,
// statistics and warnings from the replay.
RecordSummary SummariseRecord(const Record& record, TemperatureUnit unit) {
    const ReplayedDownload replayed = ReplayRecord(record, unit, LocaleSettings{});
    if (replayed.phase == DownloadPhase::Failed)
        throw std::runtime_error("the readings cannot be shown: " + replayed.problem);
    const ParseResult& parse = replayed.parse;

    RecordSummary s;
    s.pid = Trimmed(replayed.state.PidText);
    s.announced = replayed.state.RecordCount;
    // The grid has one more row than there are readings, so the count is its row count less one.
    s.count = replayed.grid.rowCount() - 1;
    s.complete = record.complete;
    s.unit = unit;
    // The values as the grid shows them, as numbers (the parse's own).
    if (parse.points.size() != static_cast<std::size_t>(s.count))
        throw std::runtime_error(
            "the readings cannot be shown: " + std::to_string(parse.points.size()) +
            " values for " + std::to_string(s.count) + " rows");
    s.values.reserve(parse.points.size());
    for (const ChartPoint& point : parse.points)
        s.values.push_back(point.value);
    // Times are computed only when the record has a first reading; otherwise `times` stays empty
    // and every time is shown as unknown.
    if (const auto first = RecordFirstReading(record)) {
        s.times.reserve(s.values.size());
        for (int i = 0; i < s.count; ++i)
            s.times.push_back(*first + kReadingInterval * i);
    }
    // Bytes 19 and 20 form a big-endian count: 0x01 and 0x2C give 256 + 44 = 300.
    if (record.header.size() >= kHeaderDataLength)
        s.headerCount = 256 * record.header[19] + record.header[20];
    if (!replayed.headerProblem.empty())
        s.warnings.push_back(replayed.headerProblem);
    // Statistics are shown only when the parse produced them and there is at least one reading.
    s.hasStatistics = parse.hasStatistics && s.count > 0;
    if (s.hasStatistics) {
        s.statistics = parse.statistics.numbers;
        s.elapsed = Trimmed(parse.statistics.elapsed);
        if (!parse.statistics.impossibleMessage.empty())
            s.warnings.push_back(parse.statistics.impossibleMessage);
    }
    return s;
}

// Each line is a name padded to 15 columns followed by its value; the statistics, digest, limits
// and review lines appear only when their data is present.
std::string SummaryText(const ShownRecord& shown) {
    const RecordSummary& s = shown.summary;
    const std::string unit = std::string(" \u00b0") + UnitLetter(s.unit);
    std::string out;
    auto line = [&out](const char* name, const std::string& value) {
        char label[24];
        std::snprintf(label, sizeof label, "%-15s", name);
        out += label + value + "\n";
    };
    line("PID", s.pid);
    // The zone's name is looked up for the first reading's moment, or for now when there are no
    // readings.
    if (!shown.timeBase.IsCardClock())
        line("time zone", TimeBaseName(shown.timeBase, AroundTime(s)));
    line("first reading", s.count > 0 ? TimeText(shown, 0) : "none");
    line("last reading",
         s.count > 0 ? TimeText(shown, static_cast<std::size_t>(s.count - 1)) : "none");
    // A complete record shows "96 (complete)"; an incomplete one shows the count against the
    // announced number, such as "80 of 96 (incomplete)".
    line("readings",
         std::to_string(s.count) +
             (s.complete ? " (complete)" : " of " + std::to_string(s.announced) + " (incomplete)"));
    if (s.hasStatistics) {
        line("maximum", StatisticText(s.statistics.maximum, unit));
        line("minimum", StatisticText(s.statistics.minimum, unit));
        line("MKT", StatisticText(s.statistics.mkt, unit));
        line("elapsed", s.elapsed);
    }
    // `intact` is optional: with no digest result the line is left out.
    if (shown.intact)
        line("digest", *shown.intact ? "intact" : "CHANGED since the record was kept");
    for (const std::string& warning : s.warnings)
        line("warning", warning);
    // A missing end of the range is shown as 0.
    if (shown.limits) {
        const ReviewResult& a = *shown.limits;
        line("limits", LimitNumber(a.profile.low.value_or(0)) + " to " +
                           LimitNumber(a.profile.high.value_or(0)) + unit);
        line("in range", std::to_string(a.inRangeMinutes) + " min");
        line("above", std::to_string(a.aboveMinutes) + " min");
        line("below", std::to_string(a.belowMinutes) + " min");
        for (const ReviewExcursion& e : a.excursions) {
            // The end uses `after`, so a one-reading excursion at 10:00 is shown from 10:00 to
            // 10:06.
            line("excursion", std::string(e.above ? "above " : "below ") +
                                  TimeText(shown, static_cast<std::size_t>(e.first)) + " to " +
                                  TimeText(shown, static_cast<std::size_t>(e.last), true) + ", " +
                                  std::to_string(e.minutes()) + " min, " +
                                  (e.peak ? "peak " + Number(*e.peak) + unit
                                          : std::string("no possible reading")));
        }
    }
    if (shown.review)
        out += ReviewText(*shown.review, shown);
    return out;
}

// Mirrors SummaryText as one JSON object, with null where the text says "none", "unknown" or
// "n/a".
std::string SummaryJson(const ShownRecord& shown) {
    const RecordSummary& s = shown.summary;
    nlohmann::ordered_json j;
    PutFileName(j, "file", shown.file);
    j["pid"] = s.pid;
    if (!shown.timeBase.IsCardClock())
        j["time_zone"] = shown.timeBase.ZoneName();
    j["first_reading"] = s.count > 0 ? TimeJson(shown, 0) : nullptr;
    j["last_reading"] =
        s.count > 0 ? TimeJson(shown, static_cast<std::size_t>(s.count - 1)) : nullptr;
    j["count"] = s.count;
    j["announced"] = s.announced;
    j["complete"] = s.complete;
    j["unit"] = UnitLetter(s.unit);
    j["max"] = StatisticJson(s, s.statistics.maximum);
    j["min"] = StatisticJson(s, s.statistics.minimum);
    j["mkt"] = StatisticJson(s, s.statistics.mkt);
    j["elapsed"] = s.hasStatistics ? nlohmann::ordered_json(s.elapsed) : nullptr;
    j["intact"] = shown.intact ? nlohmann::ordered_json(*shown.intact) : nullptr;
    j["header_count"] = s.headerCount;
    // True when there are no readings or their times could be computed, and false when readings
    // exist but no time does.
    j["clock_valid"] = s.count == 0 || !s.times.empty();
    nlohmann::ordered_json leftOut = nlohmann::ordered_json::array();
    // Only each left-out reading's number is listed.
    for (const StatisticsNumbers::LeftOut& reading : s.statistics.leftOut)
        leftOut.push_back(reading.number);
    j["left_out"] = std::move(leftOut);
    j["warnings"] = s.warnings;
    if (shown.limits) {
        const ReviewResult& a = *shown.limits;
        j["limits"] = {{"low", a.profile.low.value_or(0)}, {"high", a.profile.high.value_or(0)}};
        j["in_range_minutes"] = a.inRangeMinutes;
        j["above_minutes"] = a.aboveMinutes;
        j["below_minutes"] = a.belowMinutes;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ReviewExcursion& e : a.excursions) {
            list.push_back({{"side", e.above ? "above" : "below"},
                            {"start", TimeJson(shown, static_cast<std::size_t>(e.first))},
                            {"end", TimeJson(shown, static_cast<std::size_t>(e.last), true)},
                            {"minutes", e.minutes()},
                            {"peak", e.peak ? nlohmann::ordered_json(*e.peak) : nullptr}});
        }
        j["excursions"] = std::move(list);
    }
    if (shown.review)
        AddReviewJson(j, *shown.review, shown);
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace halvik::cli

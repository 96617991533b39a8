// SPDX-License-Identifier: GPL-3.0-or-later
#include "download/CardParse.h"

#include <algorithm>
#include <string_view>

#include "logger/Conversions.h"
#include "logger/Header.h"
#include "logger/LogClock.h"
#include "logger/LoggerError.h"
#include "shown/ShownReadings.h"

namespace halvik {

namespace {

// Every temperature cell in column 3 starts with these twelve blanks, followed by the temperature
// text.
constexpr std::string_view kTemperatureIndent = "            ";  // twelve blanks

// Group b of DownloadText: the characters at 3b..3b+2, fewer or none where the text ends.
std::string_view Group(const std::string& downloadText, std::size_t b) {
    // Group b starts at character 3b. For example, b = 4 covers characters 12..14. A start at or
    // past the end gives an empty view, and a group cut short by the end is shorter than three.
    const std::size_t start = 3 * b;
    if (start >= downloadText.size())
        return {};
    return std::string_view(downloadText).substr(start, 3);
}

int ByteOfGroup(std::string_view group) {
    const int value = TextToInt(group);
    // A group outside 0..255 throws LoggerError quoting the group, so one bad group stops the
    // whole parse.
    if (value < 0 || value > 255)
        throw LoggerError("'" + std::string(group) + "' is not a valid byte value");
    return value;
}

}  // namespace

std::string TemperatureCaption(TemperatureUnit unit) {
    return std::string("Temperature (") + UnitText(unit) + ")";
}

void WriteGridCaptions(CellStore& grid, TemperatureUnit unit) {
    grid.setCell(0, 0, " Points");
    grid.setCell(1, 0, "       Date");
    grid.setCell(2, 0, "    Time");
    grid.setCell(3, 0, TemperatureCaption(unit));
}

HeaderResult ApplyHeaderReport(DownloadState& state, CellStore& grid, std::uint8_t /*reportId*/,
                               const std::uint8_t* data, std::size_t size,
                               const LocaleSettings& locale) {
    HeaderResult result;
    // When ReadHeader rejects the report, the grid and labels are left alone and only the problem
    // travels back.
    const HeaderOutcome outcome = ReadHeader(state, data, size);
    result.accepted = outcome.accepted;
    result.problem = outcome.problem;
    if (!outcome.accepted)
        return result;

    result.pidLabel = state.PidText;
    result.dataPointsLabel = "   " + state.RecordCountText;
    grid.setCell(2, 1, FirstRowTimeText(state));
    grid.setCell(1, 1, FirstRowDateText(state));
    if (state.RecordCount >= 2) {
        // Row r's date and time come from r - 1 steps after the first reading. With fewer than two
        // records, StopYearText keeps its earlier value.
        TextCalendar calendar(state);
        for (int row = 2; row <= state.RecordCount; ++row) {
            calendar.Step();
            grid.setCell(2, row, calendar.TimeText(locale));
            grid.setCell(1, row, calendar.DateText());
        }
        state.StopYearText = calendar.StopYearText();
    }
    return result;
}

void ParseReadings(DownloadState& state, CellStore& grid, TemperatureUnit unit,
                   const LocaleSettings& locale, ParseResult& result, int limit) {
    result.points.clear();
    result.hasStatistics = false;
    // With RecordCountText "1440" and limit 100, count is 100. A negative limit gives 0, and a
    // text above kMaxReadings is cut to kMaxReadings.
    const int count =
        std::min(std::clamp(TextToInt(state.RecordCountText), 0, kMaxReadings), std::max(limit, 0));
    const bool fahrenheit = unit == TemperatureUnit::Fahrenheit;
    result.points.reserve(static_cast<std::size_t>(count));
    std::vector<long double> values;
    values.reserve(static_cast<std::size_t>(count));

    for (int q = 1; q <= count; ++q) {
        // Reading q takes groups 2q-2 and 2q-1. For q = 3 that is groups 4 and 5, which are
        // characters 12..17.
        const auto b = static_cast<std::size_t>(2 * q - 2);
        const int exponent = ByteOfGroup(Group(state.DownloadText, b));
        const int signAndMantissa = ByteOfGroup(Group(state.DownloadText, b + 1));
        const long double celsius =
            DecodeReading(exponent, static_cast<std::uint8_t>(signAndMantissa));

        std::string cell;
        cell.reserve(kTemperatureIndent.size() + 8);
        cell += kTemperatureIndent;
        cell += TemperatureText(fahrenheit ? FahrenheitReading(celsius) : celsius, locale);
        grid.setCell(3, q, std::move(cell));
        grid.setCell(0, q, IntText(q));
        // The log clock advances once per reading before TimestampLabel reads it, so each label
        // follows its own step.
        StepLogTime(state);

        // Everything after this point works on the value as the grid shows it.
        const long double shown = ShownValue(celsius, unit);
        values.push_back(shown);
        result.points.push_back({static_cast<double>(shown), TimestampLabel(state, locale)});
    }
    // The extra row is the caption row 0. This line is only reached when every reading decoded
    // without throwing.
    grid.setRowCount(count + 1);
    if (count == 0)
        return;

    StatisticsInput input;
    input.values = values;
    input.unit = unit;
    // These date and time cells were written by ApplyHeaderReport, so the header report must be
    // applied before this parse.
    input.firstDate = grid.cell(1, 1);
    input.firstTime = grid.cell(2, 1);
    input.lastDate = grid.cell(1, count);
    input.lastTime = grid.cell(2, count);
    result.statistics = ComputeStatistics(input, locale);
    result.hasStatistics = true;
}

}  // namespace halvik

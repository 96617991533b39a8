// SPDX-License-Identifier: GPL-3.0-or-later
#include "shown/ShownReadings.h"

#include <algorithm>
#include <cmath>

#include "logger/Conversions.h"
#include "logger/DecimalText.h"
#include "logger/Header.h"

namespace halvik {

namespace {

// The number FixedOneDecimalText(value, significantDigits, ".") writes.
long double RoundedAsText(long double value, int significantDigits) {
    if (!std::isfinite(value))
        return value;
    // Below 10^(significantDigits - 1) the text keeps one decimal. For a value that is an exact
    // double (a reading has at most 24 significant bits), value * 10 is exact, so its rounding
    // is the text's rounding, and the division gives the nearest number to the text's decimal.
    const long double below = significantDigits >= 4 ? 1000.0L : 100.0L;
    if (std::fabs(value) < below && static_cast<long double>(static_cast<double>(value)) == value)
        return std::roundl(value * 10.0L) / 10.0L + 0.0L;  // + 0.0 turns -0.0 into 0.0
    // Otherwise (values of no real temperature, a statistic of full precision) the decimal the
    // text writes of the exact binary value, converted by our own locale-independent reader.
    return TextToNumber(FixedOneDecimalText(value, significantDigits, "."), ".");
}

}  // namespace

long double ShownNumber(long double value) {
    return RoundedAsText(value, 4);
}

double StatisticNumber(long double value) {
    return static_cast<double>(RoundedAsText(value, 3));
}

long double ShownValue(long double celsius, TemperatureUnit unit) {
    return ShownNumber(unit == TemperatureUnit::Fahrenheit ? FahrenheitReading(celsius) : celsius);
}

ShownHeader ReadShownHeader(std::span<const std::uint8_t> header) {
    using namespace std::chrono;
    ShownHeader shown;
    DownloadState state;
    if (!ReadHeader(state, header.data(), header.size()).accepted)
        return shown;
    shown.readable = true;
    shown.announced = state.RecordCount;
    const std::size_t begin = state.PidText.find_first_not_of(' ');
    if (begin != std::string::npos)
        shown.pid = state.PidText.substr(begin, state.PidText.find_last_not_of(' ') - begin + 1);
    const int hour = TextToInt(state.HeaderHourText), minute = TextToInt(state.HeaderMinuteText);
    const year_month_day date{year(TextToInt(state.StartYearText)),
                              month(unsigned(TextToInt(state.HeaderMonthText))),
                              day(unsigned(TextToInt(state.HeaderDayText)))};
    if (date.ok() && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59)
        shown.first = sys_days(date) + hours(hour) + minutes(minute);
    return shown;
}

ShownReadings::ShownReadings(std::span<const std::uint8_t> header,
                             std::span<const std::uint8_t> readingBytes, TemperatureUnit unit)
    : unit_(unit), header_(ReadShownHeader(header)) {
    const int count = static_cast<int>(std::min<std::size_t>(
        readingBytes.size() / 2, static_cast<std::size_t>(header_.announced)));
    readings_.reserve(static_cast<std::size_t>(count));
    celsius_.reserve(static_cast<std::size_t>(count));
    fahrenheit_.reserve(static_cast<std::size_t>(count));
    values_.reserve(static_cast<std::size_t>(count));
    // A card repeats a few hundred values over its readings: each pair of bytes is worked out
    // once, by its place in `known` (0 for not yet seen, else its first index + 1).
    std::vector<std::uint32_t> known(1 << 16, 0);
    for (int i = 0; i < count; ++i) {
        const std::size_t at = 2 * static_cast<std::size_t>(i);
        std::uint32_t& seen =
            known[static_cast<std::size_t>(readingBytes[at] << 8 | readingBytes[at + 1])];
        if (seen == 0) {
            const long double decoded = DecodeReading(readingBytes[at], readingBytes[at + 1]);
            ShownReading reading;
            const long double celsius = ShownNumber(decoded);
            reading.celsius = static_cast<double>(celsius);
            reading.fahrenheit =
                static_cast<double>(ShownValue(decoded, TemperatureUnit::Fahrenheit));
            reading.value =
                unit == TemperatureUnit::Fahrenheit ? ShownValue(decoded, unit) : celsius;
            reading.possible = IsPossibleTemperature(reading.value, unit);
            readings_.push_back(reading);
            seen = static_cast<std::uint32_t>(readings_.size());
        } else {
            readings_.push_back(readings_[seen - 1]);
        }
        celsius_.push_back(readings_.back().celsius);
        fahrenheit_.push_back(readings_.back().fahrenheit);
        values_.push_back(readings_.back().value);
    }
    if (!values_.empty())
        statistics_ = ComputeStatistics(values_, unit);
}

std::optional<std::chrono::sys_seconds> ShownReadings::TimeOf(int index) const {
    if (!header_.first)
        return std::nullopt;
    return *header_.first + std::chrono::minutes(kLogIntervalMinutes * index);
}

}  // namespace halvik

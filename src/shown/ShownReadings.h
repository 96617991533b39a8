// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A record's or a download's readings as the table shows them, made once: each reading's value
// as a number at the table's precision (°C always, and in the shown unit), whether it can be a
// real temperature, and its time; the statistics as numbers over them. Everything that judges,
// draws, indexes or prints readings takes its numbers from here, so that no number is ever read
// back from a text (a text read back follows the desktop's LC_NUMERIC and turns 8,1 into 8).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "logger/Reading.h"

namespace halvik {

// The number the table's text shows for a value already in the shown unit: one decimal (four
// significant digits from 1000 up), halves away from zero judged on the exact value, never -0.
// Infinities and NaN stay as they are.
long double ShownNumber(long double value);

// The number a statistic's caption shows (StatisticText): one decimal or three significant
// digits, whichever keeps fewer.
double StatisticNumber(long double value);

// The number the table shows for a decoded reading (°C) in `unit`.
long double ShownValue(long double celsius, TemperatureUnit unit);

// What a header's bytes say, read once.
struct ShownHeader {
    bool readable = false;  // at least kHeaderDataLength bytes
    std::string pid;        // the card's PID text without its padding blanks; empty when unreadable
    int announced = 0;      // readings announced, at most kMaxReadings
    // The first reading's time (UTC, the card's clock); unset when the clock fields do not form a
    // real Gregorian date and time.
    std::optional<std::chrono::sys_seconds> first;
};
ShownHeader ReadShownHeader(std::span<const std::uint8_t> header);

struct ShownReading {
    double celsius = 0;     // the °C value the table shows
    double fahrenheit = 0;  // the °F value the table shows
    long double value = 0;  // the value in the shown unit, as the table shows it
    bool possible = false;  // a real temperature (IsPossibleTemperature in the shown unit)
};

class ShownReadings {
  public:
    ShownReadings() = default;
    // The readings whose two bytes are in `readingBytes`, at most as many as the header
    // announces, in `unit`.
    ShownReadings(std::span<const std::uint8_t> header, std::span<const std::uint8_t> readingBytes,
                  TemperatureUnit unit);

    TemperatureUnit unit() const { return unit_; }
    const ShownHeader& header() const { return header_; }
    int announced() const { return header_.announced; }
    int count() const { return static_cast<int>(readings_.size()); }
    bool empty() const { return readings_.empty(); }
    const ShownReading& operator[](int index) const {
        return readings_[static_cast<std::size_t>(index)];
    }
    const std::vector<ShownReading>& readings() const { return readings_; }
    // Every reading's °C value, the numbers a review judges.
    const std::vector<double>& celsius() const { return celsius_; }
    // Every reading's value in the shown unit.
    const std::vector<long double>& values() const { return values_; }
    // Every reading's value as the °F table shows it, whatever the shown unit: a range written
    // in °F is judged on these.
    const std::vector<double>& fahrenheit() const { return fahrenheit_; }
    // The time of reading `index` (its interval's start); unset when the header's clock is not a
    // real time. Any index, so that `count()` gives the end of the last interval.
    std::optional<std::chrono::sys_seconds> TimeOf(int index) const;
    // Over the readings in the shown unit; unset for no readings.
    const std::optional<StatisticsNumbers>& statistics() const { return statistics_; }

  private:
    TemperatureUnit unit_ = TemperatureUnit::Celsius;
    ShownHeader header_;
    std::vector<ShownReading> readings_;
    std::vector<double> celsius_, fahrenheit_;
    std::vector<long double> values_;
    std::optional<StatisticsNumbers> statistics_;
};

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvik::web {

// The record page's chart, an SVG made on the server. A card holds up to 14,400 readings and a
// chart is a few hundred pixels wide: each pixel column keeps the lowest and the highest reading
// that falls into it, so that a one-reading spike is as tall on the page as in the table. An
// average would hide it.

// The extremes of the readings in one pixel column.
struct ColumnExtreme {
    int column = 0;
    double low = 0, high = 0;    // the column's lowest and highest reading
    double first = 0, last = 0;  // its first and last reading, to join the columns in order
    bool gapBefore = false;      // a reading left out since the previous column's last
};

// The columns of `columns` that hold a reading: reading i of n falls into column
// floor(i * columns / n). Readings that are not real temperatures (`possible` false) are left
// out and leave a gap. `values` and `possible` have one entry per reading.
std::vector<ColumnExtreme> ColumnExtremes(std::span<const double> values,
                                          const std::vector<bool>& possible, int columns);

struct ChartInput {
    std::vector<double> values;  // in the shown unit
    std::vector<bool> possible;
    std::string unit;  // "°C" or "°F"
    std::optional<std::chrono::sys_seconds>
        first;                        // the first reading's time; readings 6 min apart
    std::optional<double> low, high;  // the allowed range, drawn as lines
};

// The chart as an <svg> element, `width` by `height` pixels: one vertical stroke per column from
// its lowest to its highest reading, joined column to column; the range's ends as dashed lines;
// the temperature and time at the axes' ends. Every text in it escaped.
std::string ChartSvg(const ChartInput& input, int width = 720, int height = 240);

}  // namespace halvik::web

// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/SvgChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/Record.h"
#include "web/Html.h"

namespace halvik::web {

namespace {

// A coordinate or a temperature with one decimal, always with a point.
std::string Number(double value) {
    // snprintf follows the locale's decimal mark, so a comma is turned into a point; -0.04, which
    // prints as -0.0, becomes 0.0.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    for (char& c : out)
        if (c == ',')
            c = '.';
    return out == "-0.0" ? "0.0" : out;
}

}  // namespace

std::vector<ColumnExtreme> ColumnExtremes(std::span<const double> values,
                                          const std::vector<bool>& possible, int columns) {
    std::vector<ColumnExtreme> out;
    // Only the shorter of the two lists counts; extra entries in the other are ignored.
    const std::size_t n = std::min(values.size(), possible.size());
    if (n == 0 || columns <= 0)
        return out;
    // Set by each reading left out and cleared by each one kept, so it tells whether the reading
    // just before was skipped.
    bool gap = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!possible[i] || !std::isfinite(values[i])) {
            gap = true;
            continue;
        }
        // The product is taken in long long so i * columns cannot overflow int. With 14,400
        // readings over 650 columns, reading 7,200 lands in column 7200 * 650 / 14400 = 325.
        // Columns only grow with i, so a change of column always starts a new entry; with fewer
        // readings than columns, some columns get none and are absent.
        const int column =
            static_cast<int>((static_cast<long long>(i) * columns) / static_cast<long long>(n));
        const double v = values[i];
        if (out.empty() || out.back().column != column) {
            // gapBefore is set only when a column came before: readings left out ahead of the
            // first kept one mark nothing, and a skip followed by a reading in the same column
            // leaves no mark either.
            out.push_back({column, v, v, v, v, gap && !out.empty()});
        } else {
            ColumnExtreme& c = out.back();
            c.low = std::min(c.low, v);
            c.high = std::max(c.high, v);
            c.last = v;
        }
        gap = false;
    }
    return out;
}

std::string ChartSvg(const ChartInput& input, int width, int height) {
    // Margins surround the plot; the plot is at least 1 pixel each way, and each pixel of plot
    // width is one column.
    constexpr int kLeft = 60, kRight = 10, kTop = 10, kBottom = 30;
    const int plotWidth = std::max(1, width - kLeft - kRight);
    const int plotHeight = std::max(1, height - kTop - kBottom);
    const std::vector<ColumnExtreme> columns =
        ColumnExtremes(input.values, input.possible, plotWidth);

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) +
                      "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                      "\" role=\"img\" aria-label=\"readings chart\">";
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
           std::to_string(plotWidth) + "\" height=\"" + std::to_string(plotHeight) +
           "\" class=\"plot\"/>";
    // With no drawable reading, the chart is just the frame and one line of text, with no axes or
    // limits.
    if (columns.empty()) {
        svg += "<text x=\"" + std::to_string(kLeft + 10) + "\" y=\"" +
               std::to_string(kTop + plotHeight / 2) + "\">no readings to draw</text></svg>";
        return svg;
    }
    // The vertical range spans every column's extremes and both limits, so the limit lines always
    // fall inside the plot.
    double low = columns.front().low, high = columns.front().high;
    for (const ColumnExtreme& c : columns) {
        low = std::min(low, c.low);
        high = std::max(high, c.high);
    }
    if (input.low) {
        low = std::min(low, *input.low);
        high = std::max(high, *input.low);
    }
    if (input.high) {
        low = std::min(low, *input.high);
        high = std::max(high, *input.high);
    }
    // A range narrower than one degree is widened to one degree around its middle: readings all at
    // 4.2 give 3.7 to 4.7. This also keeps the division in y away from zero.
    if (high - low < 1.0) {
        const double middle = (high + low) / 2;
        low = middle - 0.5;
        high = middle + 0.5;
    }
    // y puts high at the plot's top and low at its bottom; x takes a column's pixel centre, so a
    // 1-pixel stroke fills exactly one pixel.
    const auto y = [&](double value) { return kTop + (high - value) / (high - low) * plotHeight; };
    const auto x = [&](int column) { return kLeft + column + 0.5; };

    // One stroke per column from its highest to its lowest reading, and a join from each
    // column's last reading to the next column's first unless a reading was left out between.
    std::string path;
    const ColumnExtreme* previous = nullptr;
    for (const ColumnExtreme& c : columns) {
        // Each join is its own subpath (M then L), so it does not merge into the vertical strokes.
        if (previous != nullptr && !c.gapBefore)
            path += "M" + Number(x(previous->column)) + " " + Number(y(previous->last)) + "L" +
                    Number(x(c.column)) + " " + Number(y(c.first));
        // A column of one value still shows: a stroke of half a pixel each way.
        const double top = y(c.high) - (c.high == c.low ? 0.5 : 0);
        const double bottom = y(c.low) + (c.high == c.low ? 0.5 : 0);
        path += "M" + Number(x(c.column)) + " " + Number(top) + "V" + Number(bottom);
        previous = &c;
    }
    svg += "<path class=\"readings\" d=\"" + path + "\"/>";
    // Only limits that are set get a dashed line, drawn across the full plot width.
    for (const auto& limit : {input.low, input.high})
        if (limit)
            svg += "<line class=\"limit\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
                   std::to_string(kLeft + plotWidth) + "\" y1=\"" + Number(y(*limit)) + "\" y2=\"" +
                   Number(y(*limit)) + "\"/>";
    // The unit text, such as °C, is escaped once and used on both axis labels.
    const std::string unit = HtmlEscaped(input.unit);
    svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" +
           std::to_string(kTop + 10) + "\" text-anchor=\"end\">" + Number(high) + " " + unit +
           "</text>";
    svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft - 4) + "\" y=\"" +
           std::to_string(kTop + plotHeight) + "\" text-anchor=\"end\">" + Number(low) + " " +
           unit + "</text>";
    if (input.first) {
        // The end label is the first reading's time plus 6 minutes per reading: 10 readings from
        // 00:00 end at 01:00, one interval after the last reading at 00:54.
        const auto n = static_cast<long long>(input.values.size());
        const std::string start = UtcTimeText(*input.first);
        const std::string end = UtcTimeText(*input.first + std::chrono::minutes(6 * n));
        svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft) + "\" y=\"" +
               std::to_string(height - 8) + "\">" + HtmlEscaped(start) + "</text>";
        svg += "<text class=\"axis\" x=\"" + std::to_string(kLeft + plotWidth) + "\" y=\"" +
               std::to_string(height - 8) + "\" text-anchor=\"end\">" + HtmlEscaped(end) +
               "</text>";
    }
    svg += "</svg>";
    return svg;
}

}  // namespace halvik::web

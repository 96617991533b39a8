// SPDX-License-Identifier: GPL-3.0-or-later
// The chart of page 1: the readings drawn as vectors, the range's lines and the rules'
// thresholds, labelled; a reading that is no real temperature breaks the line.
#include <algorithm>
#include <cmath>

#include "logger/Conversions.h"
#include "recordreport/ReportTexts.h"
#include "recordreport/ReportWriter.h"

namespace halvik::recordreport {

double ReportWriter::NiceStep(double span) {
    const double raw = span / 6;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

void ReportWriter::ChartLabel(float x, float y, const std::string& text, TColor color) {
    Font(false, 6.5f);
    FCanvas.SetRGBFillColor(Rgb(255, 255, 255));
    FCanvas.Rectangle(x - 1, y - 1.5f, FCanvas.TextWidth(text) + 2, 7.5f);
    FCanvas.Fill();
    Font(false, 6.5f, color);
    Text(x, y, text);
}

std::vector<double> ReportWriter::ChartLevels() const {
    std::vector<double> levels;
    if (!FData.judged)
        return levels;
    for (const std::optional<double>& v : {FData.judged->low, FData.judged->high})
        if (v)
            levels.push_back(*v);
    if (FData.judged->review)
        for (const AlarmRule& rule : FData.judged->review->profile.rules)
            levels.push_back(InUnit(rule.threshold, FOptions.unit));
    return levels;
}

void ReportWriter::Chart(float top) {
    const float left = kMargin + 34, right = FWidth - kMargin - 4;
    const float bottom = kMargin + 34;
    if (top - bottom < 80)
        top = bottom + 80;
    Font(true, 11);
    Text(kMargin, top - 11, "Chart (" + FUnit + ")");
    top -= 20;
    const float height = top - bottom, width = right - left;
    const int n = static_cast<int>(FData.points.size());
    double lo = 0, hi = 0;
    bool any = false;
    for (const ShownPoint& p : FData.points) {
        if (!p.possible)
            continue;
        const double v = static_cast<double>(p.value);
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    // The range's ends and the rules' thresholds are always on the chart.
    for (const double v : ChartLevels()) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    }
    if (!any) {
        lo = 0;
        hi = 10;
    }
    if (hi - lo < 1) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double step = NiceStep(hi - lo);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    FLayout.chartLeft = left;
    FLayout.chartBottom = bottom;
    FLayout.chartWidth = width;
    FLayout.chartHeight = height;
    FLayout.chartLow = lo;
    FLayout.chartHigh = hi;
    auto yOf = [&](double v) { return static_cast<float>(bottom + (v - lo) / (hi - lo) * height); };
    auto xOf = [&](int i) {
        return static_cast<float>(n > 1 ? left + width * i / (n - 1.0) : left + width / 2);
    };

    // Grid and labels.
    FCanvas.SetLineWidth(0.3f);
    FCanvas.SetRGBStrokeColor(kGrid);
    Font(false, 6.5f);
    for (double v = lo; v <= hi + step / 2; v += step) {
        FCanvas.MoveTo(left, yOf(v));
        FCanvas.LineTo(right, yOf(v));
        TextRight(left - 3, yOf(v) - 2, Decimal(v, step < 1 ? 1 : 0, FOptions.locale));
    }
    const int ticks = 6;
    for (int t = 0; t <= ticks; ++t) {
        const float x = left + width * t / ticks;
        FCanvas.MoveTo(x, bottom);
        FCanvas.LineTo(x, top);
        if (n > 0) {
            const int index = static_cast<int>(std::lround((n - 1) * t / double(ticks)));
            const auto stamp = StampOf(FData, index, FOptions.locale);
            const std::string label =
                stamp ? stamp->date.substr(5) + " " + stamp->time : "#" + IntText(index + 1);
            // Centred under its tick, kept inside the margins at the ends.
            const float w = FCanvas.TextWidth(label);
            FCanvas.TextOut(std::clamp(x - w / 2, kMargin, FWidth - kMargin - w), bottom - 10,
                            label);
        }
    }
    FCanvas.Stroke();
    FCanvas.SetLineWidth(0.8f);
    FCanvas.SetRGBStrokeColor(kBlack);
    FCanvas.Rectangle(left, bottom, width, height);
    FCanvas.Stroke();

    // Every reading, one vertex each: the stretch that leads to a reading takes its colour
    // (readings outside the range in their own, drawn a little wider). A reading that is
    // not a real temperature breaks the line.
    for (const bool outside : {false, true}) {
        FCanvas.SetLineWidth(outside ? 1.0f : 0.6f);
        FCanvas.SetRGBStrokeColor(outside ? kOutside : kSeries);
        bool drawing = false, any = false;
        for (int i = 0; i < n; ++i) {
            const ShownPoint& p = FData.points[static_cast<std::size_t>(i)];
            if (!p.possible ||
                (FData.sides[static_cast<std::size_t>(i)] != Side::Inside) != outside) {
                drawing = false;
                continue;
            }
            const float x = xOf(i), y = yOf(static_cast<double>(p.value));
            if (!drawing) {
                const ShownPoint* before =
                    i > 0 ? &FData.points[static_cast<std::size_t>(i - 1)] : nullptr;
                if (before != nullptr && before->possible) {
                    FCanvas.MoveTo(xOf(i - 1), yOf(static_cast<double>(before->value)));
                } else {
                    FCanvas.MoveTo(x, y);
                    FCanvas.LineTo(x + 0.01f, y);  // a lone point still shows
                }
            }
            FCanvas.LineTo(x, y);
            drawing = any = true;
        }
        if (any)
            FCanvas.Stroke();
    }
    // Limit lines, labelled, over the readings.
    if (!FData.judged)
        return;
    const Judgement& j = *FData.judged;
    if (j.review && !j.review->rules.empty()) {
        // The rules' thresholds dashed under the range's lines (a rule often shares its
        // threshold with a range end), labelled at the right; rules at one threshold share
        // a label.
        std::vector<std::pair<double, std::string>> levels;
        for (const AlarmRule& rule : j.review->profile.rules) {
            const double v = InUnit(rule.threshold, FOptions.unit);
            auto same = std::find_if(levels.begin(), levels.end(),
                                     [v](const auto& level) { return level.first == v; });
            if (same == levels.end())
                levels.emplace_back(v, Label(rule));
            else
                same->second += "; " + Label(rule);
        }
        FCanvas.SetLineWidth(0.8f);
        FCanvas.SetRGBStrokeColor(kRuleLine);
        FCanvas.SetDash({4, 2}, 0);
        for (const auto& level : levels) {
            FCanvas.MoveTo(left, yOf(level.first));
            FCanvas.LineTo(right, yOf(level.first));
        }
        FCanvas.Stroke();
        FCanvas.SetDash({}, 0);
        // Thresholds closer than a label's height share one label (shortened when long), so
        // that labels never stack; a label at the top edge goes under its line.
        std::sort(levels.begin(), levels.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        Font(false, 6.5f);
        for (std::size_t i = 0; i < levels.size();) {
            const float y = yOf(levels[i].first);
            std::string text = levels[i].second;
            std::size_t k = i + 1;
            for (; k < levels.size() && y - yOf(levels[k].first) < 8.5f; ++k)
                text += "; " + levels[k].second;
            Font(false, 6.5f);
            text = Shortened(text, width * 0.6f);
            const float w = FCanvas.TextWidth(text);
            ChartLabel(right - 2 - w, y + 9 > top ? y - 8 : y + 2, text, kRuleLine);
            i = k;
        }
    }
    FCanvas.SetLineWidth(1);
    FCanvas.SetRGBStrokeColor(kLimitLine);
    for (const std::optional<double>& v : {j.low, j.high})
        if (v) {
            FCanvas.MoveTo(left, yOf(*v));
            FCanvas.LineTo(right, yOf(*v));
        }
    if (j.low || j.high)
        FCanvas.Stroke();
    // A profile's range keeps its two decimals where it has them.
    if (j.high)
        ChartLabel(left + 2, yOf(*j.high) + 9 > top ? yOf(*j.high) - 8 : yOf(*j.high) + 2,
                   "high " + (j.review ? RangeEnd(*j.review->profile.high)
                                       : Decimal(*j.high, 1, FOptions.locale)),
                   kLimitLine);
    if (j.low)
        ChartLabel(left + 2, yOf(*j.low) - 8 < bottom + 1 ? yOf(*j.low) + 2 : yOf(*j.low) - 8,
                   "low " + (j.review ? RangeEnd(*j.review->profile.low)
                                      : Decimal(*j.low, 1, FOptions.locale)),
                   kLimitLine);
}

}  // namespace halvik::recordreport

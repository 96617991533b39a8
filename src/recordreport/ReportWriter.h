// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drawing the record report: page 1 (identity, summary, limits and verdict, excursions, the
// chart), the pages continuing the excursion list, the readings pages and the review page, each
// with its footer. The chart's drawing is in ReportChart.cpp.

#include <string>
#include <vector>

#include "pdf/PdfCanvas.h"
#include "pdf/PdfDocument.h"
#include "recordreport/GatheredRecord.h"
#include "recordreport/RecordReport.h"
#include "recordreport/ReportPages.h"

namespace halvik::recordreport {

class ReportWriter {
  public:
    ReportWriter(const LoadedRecord& loaded, const RecordReportOptions& options,
                 const GatheredRecord& data, RecordReportLayout& layout, TPdfDocument& doc)
        : FLoaded(loaded),
          FOptions(options),
          FData(data),
          FLayout(layout),
          FDoc(doc),
          FCanvas(doc.Canvas()),
          FWidth(PageWidthOf(options.paper)),
          FHeight(PageHeightOf(options.paper)),
          FDigest(data.digest),
          FUnit(UnitText(options.unit)) {}

    void Write() {
        Chart(ExcursionList(FirstPageHead()) - 6);
        ExcursionPages();
        ReadingPages();
        ReviewPage();
    }

    // Where page 1's excursion list would begin, measured by writing what stands above it.
    float ExcursionListTop() { return FirstPageHead(); }

  private:
    void NewPage();

    void Font(bool bold, float size, TColor color = kBlack);

    void Text(float x, float y, const std::string& text) { FCanvas.TextOut(x, y, text); }
    void TextRight(float right, float y, const std::string& text);

    void Footer();

    float Line(float y, const std::string& label, const std::string& value, float size = 9);

    // One decimal whatever the size, so a maximum never reads below the reading it is.
    std::string Stat(long double v) const;

    // Page 1 down to its excursion list.
    float FirstPageHead();

    // "Europe/Berlin (CET/CEST)", the abbreviations of the first reading's year.
    std::string ZoneName() const;

    float Summary(float y);

    // A temperature of the profile (°C, kept to 0.01) in the report's unit, as rules write it.
    std::string Threshold(double celsius) const;

    // A range end of the profile (in its range unit) in the report's unit, as rules write it.
    std::string RangeEnd(double end) const;

    // A rule as people read it, with the locale's decimal separator.
    std::string Label(const AlarmRule& rule) const;

    std::string RangeText() const;

    // When rule `s` triggered: the end of its triggering reading's interval.
    std::string TriggerTime(const RuleStatus& s) const;

    // The verdict box's line: the verdict, "NO VERDICT" without readings, and INCOMPLETE
    // beside it for an incomplete download.
    std::string VerdictLine() const;
    std::string VerdictOfReadings() const;

    float LimitsSection(float y);

    // Page 1's part of the excursion list, from `y` down.
    float ExcursionList(float y);

    // Each rule of the profile: when it triggered, and how long the readings met it.
    float RuleTable(float y);

    float ExcursionHeading(float y);

    float ExcursionRow(float y, int i);

    // The highest reading of a run above, the lowest of one below, of those that are real
    // temperatures; -1 when none is.
    int PeakIndex(const OutsideRun& e) const;

    static double NiceStep(double span);

    // A line's label on a white ground, so that the readings under it do not hide it.
    void ChartLabel(float x, float y, const std::string& text, TColor color);

    // The temperatures the chart draws lines at, in the report's unit.
    std::vector<double> ChartLevels() const;

    void Chart(float top);

    void ExcursionPages();

    static std::uint16_t Squeezed(float room, float width);
    void ReadingPages();

    void ReviewPage();

    const LoadedRecord& FLoaded;
    const RecordReportOptions& FOptions;
    const GatheredRecord& FData;
    RecordReportLayout& FLayout;
    TPdfDocument& FDoc;
    TPdfCanvas& FCanvas;
    float FWidth, FHeight;
    std::string FDigest;
    std::string FUnit;
    int FPage = 0;
};

}  // namespace halvik::recordreport

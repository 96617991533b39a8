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

// A line of a section that flows over as many pages as it needs (the review's sign-offs, the
// journal): a label in the left column or none, its text (already wrapped to the line's room),
// and the room above it. Lines of one block stay on one page where the block fits on one.
struct FlowLine {
    bool bold = false;
    float size = 8;
    TColor color = kBlack;
    std::string label;  // in bold at the left margin
    float x = 0;        // the text's place from the left margin
    std::string text;
    float before = 0;
    int block = 0;
    float Advance() const { return before + size * 1.3f; }
};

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
        RulePages();
        ExcursionPages();
        ReadingPages();
        ReviewPage();
        JournalPages();
    }

    // Where page 1's excursion list would begin, measured by writing what stands above it.
    float ExcursionListTop() { return FirstPageHead(); }

    // How many pages the review and the journal take (planning, on a scratch document).
    int ReviewPageCount();
    int JournalPageCount();

  private:
    void NewPage();

    void Font(bool bold, float size, TColor color = kBlack);

    void Text(float x, float y, const std::string& text) { FCanvas.TextOut(x, y, text); }
    void TextRight(float right, float y, const std::string& text);

    void Footer();

    float Line(float y, const std::string& label, const std::string& value, float size = 9);
    // A line whose value may be long (a name, a host): wrapped in its column, at most four
    // lines, the last shortened with an ellipsis.
    float WrappedLine(float y, const std::string& label, const std::string& value, float size = 9);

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
    float RuleHeading(float y);
    float RuleRow(float y, int i);
    // The rules page 1 has no room for, on pages of their own after it.
    void RulePages();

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

    // The journal's parts (ReportJournal.cpp).
    // `text` wrapped into lines no wider than `width` in the current font: at blanks, a word
    // wider than the line at its characters; a line feed starts a new line, a tab is a blank.
    std::vector<std::string> Wrapped(const std::string& text, float width);
    // `text` cut to fit `width` in the current font, ending in an ellipsis when it was cut.
    std::string Shortened(const std::string& text, float width);
    // Adds `text` in the value column after `label` (first line only), wrapped.
    void AddWrapped(std::vector<FlowLine>& lines, FlowLine line, const std::string& text);
    // The flowing sections: the review's sign-offs and the journal's entries.
    std::vector<FlowLine> ReviewFlow();
    std::vector<FlowLine> JournalFlow();
    // Where each page of `lines` begins (index of its first line); pages start at `top`.
    std::vector<std::size_t> FlowBreaks(const std::vector<FlowLine>& lines, float top) const;
    // Writes `lines` on new pages headed `title` ("… (continued)" after the first).
    void FlowPages(const std::vector<FlowLine>& lines, const std::string& title);
    void DrawFlowLine(float y, const FlowLine& line);
    bool HasSignOffs() const;
    // The acknowledgement line under an excursion or a triggered rule: who, when, the reason
    // and the decision, or "open"; `target` indexes the journal's targets (-1: none).
    void AcknowledgementLine(float x, float y, int target);
    // The journal's line in page 1's identity block.
    float JournalSummary(float y);
    void JournalPages();
    // The footer's journal part: "   journal 0123456789ab".
    std::string FooterJournal() const;
    float ExcursionRowHeight() const;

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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordreport/ReportWriter.h"

#include <algorithm>
#include <cmath>

#include "logger/Conversions.h"
#include "logger/Header.h"
#include "recordreport/ReportTexts.h"
#include "records/Csv.h"

namespace halvik::recordreport {

namespace {

// Text placed within one text object by moves relative to the previous line start: the
// readings pages are mostly text, and short, repetitive moves keep them small.
class TextRun {
  public:
    // Opening the text object in the constructor and closing it in the destructor keeps every Put
    // between BeginText and EndText. Copying is deleted, so EndText runs once for each BeginText.
    explicit TextRun(TPdfCanvas& canvas) : FCanvas(canvas) { FCanvas.BeginText(); }
    ~TextRun() { FCanvas.EndText(); }
    TextRun(const TextRun&) = delete;
    TextRun& operator=(const TextRun&) = delete;
    // Each move is relative to the previous Put's point. A text object starts at the origin, so
    // the first move, from FX = FY = 0, places the text absolutely. Example: Put(100, 700) then
    // Put(130, 700) moves by (100, 700) and then by (30, 0).
    void Put(float x, float y, std::string_view text) {
        FCanvas.MoveTextPoint(x - FX, y - FY);
        FX = x;
        FY = y;
        FCanvas.ShowText(text);
    }

  private:
    TPdfCanvas& FCanvas;
    float FX = 0, FY = 0;
};

}  // namespace

void ReportWriter::NewPage() {
    // The footer is drawn as soon as the page exists, so it comes before the page's own content in
    // the stream.
    FDoc.AddPage();
    // A new page has no font resource yet, whatever the canvas remembers.
    FCanvas.Attribute().SetFont(nullptr);
    // The counter rises before Footer runs, so the first page prints "page 1".
    ++FPage;
    Footer();
}

void ReportWriter::Font(bool bold, float size, TColor color) {
    // Embedded fonts: the report is archival, and names, hosts and profiles print in any
    // script.
    FCanvas.SetFont(bold ? "DejaVuSans-Bold" : "DejaVuSans", size);
    FCanvas.SetRGBFillColor(color);
}

void ReportWriter::TextRight(float right, float y, const std::string& text) {
    FCanvas.TextOut(right - FCanvas.TextWidth(text), y, text);
}

void ReportWriter::Footer() {
    // The footer sits below the bottom margin: the rule at kMargin - 4, the text at kMargin - 14,
    // and the changed-record warning 9 points lower still.
    const float y = kMargin - 14;
    FCanvas.SetLineWidth(0.5f);
    FCanvas.SetRGBStrokeColor(kBlack);
    FCanvas.MoveTo(kMargin, kMargin - 4);
    FCanvas.LineTo(FWidth - kMargin, kMargin - 4);
    FCanvas.Stroke();
    Font(false, 7);
    // A long record name is shortened here (page 1 has it whole): the digests, the time and the
    // page number always show.
    const std::string page = "page " + IntText(FPage) + " of " + IntText(FLayout.TotalPages());
    const std::string rest = "   SHA-256 " + FDigest.substr(0, 12) + FooterJournal() +
                             "   generated " + UtcTimeText(FOptions.generatedAt);
    // The name gets what is left of the line after the page text, a 12-point gap and the digest,
    // journal and time part. Those parts are measured first, so only the name gives way.
    const float room =
        FWidth - 2 * kMargin - FCanvas.TextWidth(page) - 12 - FCanvas.TextWidth(rest);
    Text(kMargin, y, Shortened(FOptions.recordName, room) + rest);
    TextRight(FWidth - kMargin, y, page);
    if (!FLoaded.intact) {
        Font(true, 7, kRed);
        Text(kMargin, y - 9, kChangedWarning);
    }
}

float ReportWriter::Line(float y, const std::string& label, const std::string& value, float size) {
    Font(true, size);
    Text(kMargin, y, label);
    Font(false, size);
    // Values start 120 points right of the margin whatever the label's width. The step returned is
    // 1.3 times the size, for example 11.7 points at size 9.
    Text(kMargin + 120, y, value);
    return y - size * 1.3f;
}

float ReportWriter::WrappedLine(float y, const std::string& label, const std::string& value,
                                float size) {
    constexpr std::size_t kMostLines = 4;
    // The value font is set before wrapping, so Wrapped and Shortened measure with the size the
    // lines will be drawn in.
    Font(false, size);
    const float room = FWidth - kMargin - (kMargin + 120);
    std::vector<std::string> lines = Wrapped(value, room);
    if (lines.size() > kMostLines) {
        std::string rest;
        for (std::size_t i = kMostLines - 1; i < lines.size(); ++i)
            rest += (rest.empty() ? "" : " ") + lines[i];
        lines.resize(kMostLines);
        lines.back() = Shortened(rest, room);
    }
    // An empty value wraps to no lines, so the label still prints beside an empty value. Line
    // returns the y below the first line, where the loop continues.
    y = Line(y, label, lines.empty() ? std::string() : lines.front(), size);
    Font(false, size);
    for (std::size_t i = 1; i < lines.size(); ++i, y -= size * 1.3f)
        Text(kMargin + 120, y, lines[i]);
    return y;
}

std::string ReportWriter::Stat(long double v) const {
    return OneDecimalText(v, FOptions.locale) + " " + FUnit;
}

float ReportWriter::FirstPageHead() {
    // Page 1 is started here. Because ExcursionListTop measures by calling this method, the
    // measuring pass also adds a page and draws its footer.
    NewPage();
    float y = FHeight - kMargin - 14;
    if (!FLoaded.intact) {
        Font(true, 11, kRed);
        Text(kMargin, y, kChangedWarning);
        y -= 18;
    }
    Font(true, 16);
    Text(kMargin, y, "Record Report");
    y -= 22;
    const Record& record = FLoaded.record;
    const std::string& pid = FData.shown.header().pid;
    y = WrappedLine(y, "PID", pid.empty() ? "-" : pid);
    y = WrappedLine(y, "Record", FOptions.recordName);
    y = Line(y, "SHA-256", FDigest, 8.5f);
    if (!FLoaded.intact) {
        // What the file claimed, beside what its content gives: the reader sees the two differ.
        // Any text may stand there; it is escaped and cut to a digest's length.
        std::string stored = EscapedName(FLoaded.storedDigest);
        // A stored digest longer than 64 characters becomes its first 61 plus "...", exactly 64 in
        // total. An empty one reads "(none)".
        if (stored.size() > 64)
            stored = stored.substr(0, 61) + "...";
        y = Line(y, "Stored SHA-256", stored.empty() ? "(none)" : stored, 8.5f);
    }
    y = Line(y, "Downloaded at", UtcTimeText(record.downloadedAt) + " (UTC)");
    y = WrappedLine(y, "Host", record.host);
    y = WrappedLine(y, "Program version", record.programVersion);
    const int received = static_cast<int>(FData.points.size());
    const std::string counts = CountText(received, FOptions.locale) + " of " +
                               CountText(FData.announced, FOptions.locale) + " readings";
    // Completeness needs both the record's complete flag and as many readings received as
    // announced. Either one failing prints the line in red with "INCOMPLETE". VerdictLine applies
    // the same test.
    if (record.complete && received == FData.announced) {
        y = Line(y, "Completeness", counts);
    } else {
        Font(true, 9);
        Text(kMargin, y, "Completeness");
        Font(true, 9, kRed);
        Text(kMargin + 120, y, "INCOMPLETE: " + counts);
        y -= 9 * 1.3f;
    }
    if (FData.base.IsCardClock())
        y = Line(y, "Time base", "All times are the card's clock, UTC");
    else
        y = Line(y, "Time base",
                 ZoneName() + ": local times with their offset from UTC (the card's clock)");
    if (FData.journal)
        y = JournalSummary(y);
    y -= 6;
    y = Summary(y);
    y -= 6;
    if (FData.judged)
        y = LimitsSection(y);
    return y;
}

std::string ReportWriter::ZoneName() const {
    // The zone's abbreviations are taken at the first reading's time. When there is no first
    // reading, the report's generation time is used instead.
    return TimeBaseName(FData.base, FData.first.value_or(FOptions.generatedAt));
}

float ReportWriter::Summary(float y) {
    Font(true, 11);
    Text(kMargin, y, "Summary");
    y -= 15;
    const int n = static_cast<int>(FData.points.size());
    // Without readings the summary stops at this line. FData.numbers is dereferenced only below
    // this point, where at least one reading exists.
    if (n == 0)
        return Line(y, "Readings", "none arrived");
    y = Line(y, "First reading", DateTimeOf(FData, 0, FOptions.locale));
    y = Line(y, "Last reading", DateTimeOf(FData, n - 1, FOptions.locale));
    y = Line(y, "Interval", IntText(kLogIntervalMinutes) + " minutes");
    y = Line(y, "Points", CountText(n, FOptions.locale));
    y = Line(y, "Elapsed", ElapsedText(n));
    const StatisticsNumbers& numbers = *FData.numbers;
    // used counts the readings that are real temperatures. It can be zero while readings exist,
    // and then only "n/a" stands in place of the statistics.
    const int possible = numbers.used;
    if (possible == 0) {
        y = Line(y, "Statistics", "n/a: no reading is a real temperature");
    } else {
        y = Line(y, "Maximum",
                 Stat(*numbers.maximum) + "   first at " +
                     DateTimeOf(FData, numbers.maximumAt, FOptions.locale));
        y = Line(y, "Minimum",
                 Stat(*numbers.minimum) + "   first at " +
                     DateTimeOf(FData, numbers.minimumAt, FOptions.locale));
        y = Line(y, "Arithmetic mean", Stat(*numbers.mean));
        y = Line(y, "MKT", numbers.mkt ? Stat(*numbers.mkt) : std::string("n/a"));
    }
    if (possible < n) {
        Font(true, 9, kRed);
        Text(kMargin, y,
             CountText(n - possible, FOptions.locale) +
                 " readings are not real temperatures: listed as received, left out of the "
                 "statistics and the chart");
        y -= 9 * 1.3f;
        std::vector<ImpossibleReading> impossible;
        // At most four non-temperature readings are named, in the order received, with 1-based
        // numbers. Example: 10 such readings name the first four and add "and 6 more".
        for (int i = 0; i < n && impossible.size() < 4; ++i)
            if (!FData.points[static_cast<std::size_t>(i)].possible)
                impossible.push_back({i + 1, FData.points[static_cast<std::size_t>(i)].text});
        Font(false, 7.5f);
        for (const ImpossibleReading& r : impossible) {
            Text(kMargin + 120, y, "reading " + IntText(r.number) + ": " + r.text);
            y -= 9.5f;
        }
        // The rest stand in the readings pages; page 1 says how many it did not name.
        if (const int more = n - possible - static_cast<int>(impossible.size()); more > 0) {
            Text(kMargin + 120, y, "and " + CountText(more, FOptions.locale) + " more");
            y -= 9.5f;
        }
    }
    return y;
}

std::string ReportWriter::Threshold(double celsius) const {
    // The threshold is converted from °C into the report's unit before ThresholdText formats it.
    // The decimal point is then swapped for the locale's separator.
    return WithDecimalSeparator(ThresholdText(InUnit(celsius, FOptions.unit)), FOptions.locale);
}

std::string ReportWriter::RangeEnd(double end) const {
    // Range ends are stored in the profile's own range unit, unlike rule thresholds, so they are
    // converted from that unit rather than from °C.
    const TemperatureUnit from = FData.judged->review->profile.rangeUnit;
    return WithDecimalSeparator(ThresholdText(ConvertTemperature(end, from, FOptions.unit)),
                                FOptions.locale);
}

std::string ReportWriter::Label(const AlarmRule& rule) const {
    return WithDecimalSeparator(RuleLabel(rule), FOptions.locale);
}

std::string ReportWriter::RangeText() const {
    const Judgement& j = *FData.judged;
    // Without a review, both low and high are dereferenced, so that judgement must carry both
    // ends. They are printed with one decimal rather than in the threshold form.
    if (!j.review)
        return Decimal(*j.low, 1, FOptions.locale) + " to " + Decimal(*j.high, 1, FOptions.locale) +
               " " + FUnit;
    const LimitProfile& p = j.review->profile;
    std::string text;
    // A profile may set one end, both or neither. Example: only a high end of 8 gives "up to 8
    // °C", and neither gives "none" without a unit.
    if (p.low && p.high)
        text = RangeEnd(*p.low) + " to " + RangeEnd(*p.high);
    else if (p.low)
        text = "from " + RangeEnd(*p.low);
    else if (p.high)
        text = "up to " + RangeEnd(*p.high);
    else
        return "none";
    return text + " " + FUnit;
}

std::string ReportWriter::TriggerTime(const RuleStatus& s) const {
    // Adding one gives the time of the next reading, the end of the triggering reading's interval.
    // A rule triggered by reading 0 therefore shows reading 1's time.
    return DateTimeOf(FData, s.triggerIndex + 1, FOptions.locale);
}

std::string ReportWriter::VerdictLine() const {
    // No readings give no verdict; an incomplete download says so beside its verdict.
    if (FData.points.empty())
        return "NO VERDICT: no readings arrived";
    const bool complete =
        FLoaded.record.complete && static_cast<int>(FData.points.size()) == FData.announced;
    return VerdictOfReadings() + (complete ? "" : " (INCOMPLETE download)");
}

std::string ReportWriter::VerdictOfReadings() const {
    const Judgement& j = *FData.judged;
    if (!j.review)
        return j.alarm ? "ALARM: readings outside the range" : "OK: every reading in range";
    const ReviewResult& r = *j.review;
    // No triggered rule can still go with an Alarm verdict. That case prints a bare "ALARM" with
    // no rule or time.
    if (r.firstTriggered < 0)
        return r.verdict == Verdict::Alarm ? "ALARM" : "OK: no alarm rule triggered";
    const RuleStatus& first = r.rules[static_cast<std::size_t>(r.firstTriggered)];
    return "ALARM: " + Label(first.rule) + ", triggered " + TriggerTime(first);
}

float ReportWriter::LimitsSection(float y) {
    const Judgement& j = *FData.judged;
    Font(true, 11);
    Text(kMargin, y, j.review ? "Limit profile" : "Limits");
    y -= 15;
    if (j.review)
        y = WrappedLine(y, "Profile", j.review->profile.name);
    y = Line(y, "Range", RangeText());
    if (j.review && j.review->rules.empty())
        y = Line(y, "Rules", "none");
    // The verdict in a box.
    const std::string verdict = VerdictLine();
    y -= 4;
    Font(true, 11, j.alarm ? kRed : kBlack);
    // The box is 6 points wider than the text on each side. It is 17 points high, starting 5 below
    // the baseline, and is red when the judgement is an alarm.
    const float w = FCanvas.TextWidth(verdict) + 12;
    FCanvas.SetLineWidth(1);
    FCanvas.SetRGBStrokeColor(j.alarm ? kRed : kBlack);
    FCanvas.Rectangle(kMargin, y - 5, w, 17);
    FCanvas.Stroke();
    Text(kMargin + 6, y, verdict);
    y -= 22;
    // The shares print whole minutes with a one-decimal percentage, for example "42 min (2.9 %)".
    auto share = [&](int minutes, double percent) {
        return IntText(minutes) + " min (" + Decimal(percent, 1, FOptions.locale) + " %)";
    };
    y = Line(y, "In range", share(j.inRangeMinutes, j.inRangePercent));
    y = Line(y, "Above", share(j.aboveMinutes, j.abovePercent));
    y = Line(y, "Below", share(j.belowMinutes, j.belowPercent));
    if (j.review && !j.review->rules.empty())
        y = RuleTable(y - 3);
    return y;
}

float ReportWriter::ExcursionList(float y) {
    // With no judgement or no excursions, y comes back unchanged, and the chart begins right under
    // the limits section.
    if (!FData.judged || FData.judged->runs.empty())
        return y;
    const Judgement& j = *FData.judged;
    y -= 3;
    Font(true, 9);
    Text(kMargin, y,
         "Excursions (" + CountText(static_cast<long long>(j.runs.size()), FOptions.locale) + ")");
    y -= 11;
    // The layout decides how many excursions fit on page 1. The rows are drawn without a further
    // bound check against runs.
    const int shown = FLayout.firstPageExcursions;
    y = ExcursionHeading(y);
    for (int i = 0; i < shown; ++i)
        y = ExcursionRow(y, i);
    if (shown < static_cast<int>(j.runs.size())) {
        Font(false, 7.5f);
        Text(kMargin, y,
             FLayout.rulePages == 0 ? std::string("continued on the next page")
                                    : "continued on page " + IntText(2 + FLayout.rulePages));
        y -= 9;
    }
    return y;
}

float ReportWriter::RuleTable(float y) {
    const std::vector<RuleStatus>& rules = FData.judged->review->rules;
    y = RuleHeading(y);
    // Rows beyond firstPageRules are left to RulePages, which starts counting from the same
    // number.
    for (int i = 0; i < FLayout.firstPageRules; ++i)
        y = RuleRow(y, i);
    if (const int more = static_cast<int>(rules.size()) - FLayout.firstPageRules; more > 0) {
        Font(false, 7.5f);
        Text(kMargin, y,
             "and " + CountText(more, FOptions.locale) + " more rules, continued on the next page");
        y -= 9;
    }
    return y;
}

float ReportWriter::RuleHeading(float y) {
    // These column positions match the x offsets used in RuleRow.
    Font(true, 7.5f);
    Text(kMargin, y, "Rule");
    Text(kMargin + 120, y, "Status");
    Text(kMargin + 300, y, "Total min");
    Text(kMargin + 360, y, "Longest min");
    Text(kMargin + 420, y, "Runs");
    return y - 9;
}

float ReportWriter::RuleRow(float y, int i) {
    const float x[] = {kMargin, kMargin + 120, kMargin + 300, kMargin + 360, kMargin + 420};
    const RuleStatus& s = FData.judged->review->rules[static_cast<std::size_t>(i)];
    Font(false, 7.5f, s.triggered ? kRed : kBlack);
    Text(x[0], y, Label(s.rule));
    std::string status = s.triggered ? "triggered " + TriggerTime(s) : "not triggered";
    // An MKT rule has no minutes or runs to show. Its status carries the computed MKT, or "no MKT"
    // when none was computed, and its last three columns stay empty.
    if (s.rule.kind == RuleKind::Mkt)
        status += s.mkt ? "   MKT " + Threshold(*s.mkt) + " " + FUnit : "   no MKT";
    Text(x[1], y, status);
    if (s.rule.kind != RuleKind::Mkt) {
        Text(x[2], y, IntText(s.totalMinutes));
        Text(x[3], y, IntText(s.longestMinutes));
        Text(x[4], y, IntText(s.runs));
    }
    y -= 9;
    // Only triggered rules get an acknowledgement line, indented 10 points. It uses the journal
    // target at the rule's own index, so ruleTargets must be as long as the rule list.
    if (FData.journal && s.triggered) {
        AcknowledgementLine(x[0] + 10, y, FData.journal->ruleTargets[static_cast<std::size_t>(i)]);
        y -= 9;
    }
    return y;
}

void ReportWriter::RulePages() {
    // A missing judgement or review counts as zero rules, so the row loop draws nothing even when
    // pages were planned.
    const int count = static_cast<int>(
        FData.judged ? FData.judged->review ? FData.judged->review->rules.size() : 0 : 0);
    int i = FLayout.firstPageRules;
    for (int page = 0; page < FLayout.rulePages; ++page) {
        NewPage();
        float y = FHeight - kMargin - 14;
        Font(true, 11);
        Text(kMargin, y, "Rules (continued)");
        y = RuleHeading(y - 16);
        // The loop is bounded by both the per-page capacity and the rule count, so the last page
        // may be partly filled.
        for (int k = 0; k < RulesPerPageOf(FData, FOptions.paper) && i < count; ++k, ++i)
            y = RuleRow(y, i);
    }
}

float ReportWriter::ExcursionHeading(float y) {
    Font(true, 7.5f);
    // These offsets match the columns ExcursionRow draws into.
    const float x[] = {kMargin, kMargin + 30, kMargin + 140, kMargin + 250, kMargin + 300};
    Text(x[0], y, "No.");
    Text(x[1], y, "Start");
    Text(x[2], y, "End");
    Text(x[3], y, "Minutes");
    Text(x[4], y, "Peak");
    return y - 9;
}

float ReportWriter::ExcursionRow(float y, int i) {
    const OutsideRun& e = FData.judged->runs[static_cast<std::size_t>(i)];
    Font(false, 7.5f);
    Text(kMargin, y, IntText(i + 1));
    Text(kMargin + 30, y, DateTimeOf(FData, e.first, FOptions.locale));
    // Each reading stands for its six minutes: an excursion ends six minutes after its last.
    Text(kMargin + 140, y, DateTimeOf(FData, e.last + 1, FOptions.locale));
    Text(kMargin + 250, y, IntText(e.minutes()));
    const int peak = PeakIndex(e);
    // The peak prints the reading's text as received, not a reformatted number. H marks a run
    // above the range, L a run below.
    Text(kMargin + 300, y,
         peak < 0 ? std::string("no real temperature")
                  : FData.points[static_cast<std::size_t>(peak)].text + " " + FUnit +
                        (e.above ? " H" : " L"));
    if (FData.journal) {
        const std::vector<int>& targets = FData.journal->excursionTargets;
        // The targets list may be shorter than the runs, and a missing entry passes -1.
        AcknowledgementLine(kMargin + 30, y - kExcursionRowHeight,
                            static_cast<std::size_t>(i) < targets.size()
                                ? targets[static_cast<std::size_t>(i)]
                                : -1);
    }
    return y - ExcursionRowHeight();
}

int ReportWriter::PeakIndex(const OutsideRun& e) const {
    int at = -1;
    for (int i = e.first; i <= e.last; ++i) {
        const ShownPoint& p = FData.points[static_cast<std::size_t>(i)];
        if (!p.possible)
            continue;
        // Strict comparison keeps the first of equal extremes. Example: a run above with 9.1, 9.4
        // and 9.4 peaks at the first 9.4. Non-temperature readings are skipped, so a run made only
        // of them returns -1.
        if (at < 0 || (e.above ? p.value > FData.points[static_cast<std::size_t>(at)].value
                               : p.value < FData.points[static_cast<std::size_t>(at)].value))
            at = i;
    }
    return at;
}

void ReportWriter::ExcursionPages() {
    // FData.judged is read only after this check, so a layout with no excursion pages never
    // touches the judgement here.
    if (FLayout.excursionPages == 0)
        return;
    const int count = static_cast<int>(FData.judged->runs.size());
    int i = FLayout.firstPageExcursions;
    for (int page = 0; page < FLayout.excursionPages; ++page) {
        NewPage();
        float y = FHeight - kMargin - 14;
        Font(true, 11);
        Text(kMargin, y, "Excursions (continued)");
        y = ExcursionHeading(y - 16);
        for (int k = 0; k < ExcursionsPerPageOf(FData) && i < count; ++k, ++i)
            y = ExcursionRow(y, i);
    }
}

// The rows' scaling that fits a text of `width` (measured at kRowScaling) into `room`; never
// below the writer's least scaling, 10 %, where a text once made the whole report fail.
std::uint16_t ReportWriter::Squeezed(float room, float width) {
    // The scale is proportional to room over width and rounded down. Example: a text twice as wide
    // as its room gets half of kRowScaling. Its type allows at most kRowScaling, so a text that
    // fits is never widened.
    return static_cast<std::uint16_t>(
        std::clamp(std::floor(kRowScaling * room / width), 10.0f, float{kRowScaling}));
}

void ReportWriter::ReadingPages() {
    const std::size_t count = FData.points.size();
    // A single RowMaker and row are reused for all readings. Filling them strictly in order lets
    // one date text serve a whole day's rows.
    RowMaker maker(FData, FOptions.locale);
    RecordReportRow row;
    std::size_t next = 0;
    for (int page = 0; page < FLayout.readingPages; ++page) {
        NewPage();
        float top = FHeight - kMargin - 14;
        Font(true, 11);
        Text(kMargin, top,
             "Readings (" + FUnit + ")" +
                 (FData.judged && (FData.judged->low || FData.judged->high)
                      ? "   H above the range, L below"
                      : "") +
                 (FData.base.IsCardClock() ? "" : "   times: " + ZoneName()));
        top -= 18;
        // Column groups stand side by side, kGroupWidth apart. Rows fill one group top to bottom
        // before moving to the next, and stop when the readings run out.
        for (int g = 0; g < FLayout.columnGroups && next < count; ++g) {
            const float x = kMargin + g * kGroupWidth;
            Font(true, 7);
            TextRight(x + 24, top, "Point");
            Text(x + 30, top, "Date");
            Text(x + 68, top, "Time");
            TextRight(x + 110, top, "Value");
            Font(false, 7);
            // DejaVu Sans is wider than the columns were drawn for: the rows are set a
            // little condensed, which keeps their size and every column clear of the next.
            FCanvas.SetHorizontalScaling(kRowScaling);
            TextRun run(FCanvas);
            float y = top - kRowHeight - 2;
            for (int r = 0; r < FLayout.rowsPerColumn && next < count; ++r, ++next) {
                maker.Fill(next, row);
                const std::string point = IntText(row.point);
                // Point numbers are right-aligned against x + 24 by subtracting their measured
                // width.
                run.Put(x + 24 - FCanvas.TextWidth(point), y, point);
                run.Put(x + 30, y, row.date);
                // A time with its offset is squeezed into its column as a wide value is.
                const float timeWidth = FCanvas.TextWidth(row.time);
                const float timeRoom = 91 - 68;
                // On the card's clock the time is never squeezed. In a zone, a time with its
                // offset wider than the 23 points between x + 68 and x + 91 is condensed to fit.
                if (timeWidth > timeRoom && !FData.base.IsCardClock()) {
                    FCanvas.SetHorizontalScaling(Squeezed(timeRoom, timeWidth));
                    run.Put(x + 68, y, row.time);
                    FCanvas.SetHorizontalScaling(kRowScaling);
                } else {
                    run.Put(x + 68, y, row.time);
                }
                // The mark stands beyond the value's right edge, so values stay aligned.
                const bool marked = row.value.ends_with(" H") || row.value.ends_with(" L");
                const std::string_view value =
                    std::string_view(row.value).substr(0, row.value.size() - (marked ? 2 : 0));
                // A value too wide for its column (a reading that is no temperature, shown
                // as received) is squeezed, never drawn over its neighbours.
                const float width = FCanvas.TextWidth(value);
                const float room = 110 - 92;
                // The value column has 18 points, from x + 92 to x + 110. A wider text is
                // condensed and starts at the column's left edge instead of being right-aligned.
                if (width > room) {
                    FCanvas.SetHorizontalScaling(Squeezed(room, width));
                    run.Put(x + 92, y, value);
                    FCanvas.SetHorizontalScaling(kRowScaling);
                } else {
                    run.Put(x + 110 - width, y, value);
                }
                if (marked)
                    run.Put(x + 112, y, std::string_view(row.value).substr(row.value.size() - 1));
                y -= kRowHeight;
            }
        }
    }
}

void ReportWriter::ReviewPage() {
    // Signed off in the journal: the review lines are the sign-offs'.
    if (HasSignOffs()) {
        NewPage();
        FlowPages(ReviewFlow(), "Review");
        return;
    }
    NewPage();
    float y = FHeight - kMargin - 14;
    Font(true, 11);
    Text(kMargin, y, "Review");
    y -= 40;
    // Each field draws a label and a rule from x + 110 to the right margin, 2 points below the
    // baseline, with 36 points between fields for handwriting.
    auto field = [&](const std::string& label) {
        Font(false, 10);
        Text(kMargin, y, label);
        FCanvas.SetLineWidth(0.5f);
        FCanvas.SetRGBStrokeColor(kBlack);
        FCanvas.MoveTo(kMargin + 110, y - 2);
        FCanvas.LineTo(FWidth - kMargin, y - 2);
        FCanvas.Stroke();
        y -= 36;
    };
    field("Reviewed by");
    field("Date");
    field("Signature");
    // An alarm adds "Action taken" and an unlabeled second line to write on.
    if (FData.judged && FData.judged->alarm) {
        field("Action taken");
        field("");
    }
}

}  // namespace halvik::recordreport

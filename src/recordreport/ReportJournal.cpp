// SPDX-License-Identifier: GPL-3.0-or-later
// The record's review journal in the report: each excursion's and triggered rule's
// acknowledgement, the review lines filled from the sign-offs, and a last section listing every
// entry as written, corrections and faults included.
#include <algorithm>

#include "logger/Conversions.h"
#include "recordreport/ReportTexts.h"
#include "recordreport/ReportWriter.h"

namespace halvik::recordreport {

namespace {

// The ends of `text`'s first 1, 2, … whole UTF-8 characters.
std::vector<std::size_t> CharacterEnds(const std::string& text) {
    std::vector<std::size_t> ends;
    // An end is each index i that equals the size or whose byte is not a UTF-8 continuation byte
    // (10xxxxxx). For example, "a" followed by a two-byte character gives the ends {1, 3}. Empty
    // text gives no ends.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ends.push_back(i);
    return ends;
}

// The longest start of `text` (whole characters; at least one) for which `fits` holds, when
// `fits` holds for every shorter start where it holds for a longer one.
template <typename Fits>
std::size_t LongestStart(const std::string& text, Fits fits) {
    const std::vector<std::size_t> ends = CharacterEnds(text);
    std::size_t low = 0, high = ends.size();  // ends[low - 1] fits (or low 0), ends[high] not
    while (low < high) {
        // Mid rounds up, so setting low = mid always moves the search forward and the loop ends
        // when low == high. Example: with ends {1, 3, 4}, where `fits` holds up to 3: low 0, high
        // 3; mid 2 tests 3 and holds, so low = 2; mid 3 tests 4 and fails, so high = 2; the result
        // is ends[1] = 3.
        const std::size_t mid = low + (high - low + 1) / 2;
        if (fits(ends[mid - 1]))
            low = mid;
        else
            high = mid - 1;
    }
    // When not even one character fits, the first character's end is still returned, so callers
    // that cut text always make progress. Empty text gives 0.
    return low == 0 ? (ends.empty() ? 0 : ends[0]) : ends[low - 1];
}

// "Ana Berg (ana)", or the account alone without a full name.
std::string Who(const JournalEntry& entry) {
    return entry.fullName.empty() ? entry.account : entry.fullName + " (" + entry.account + ")";
}

// A missing field reads as an empty string, so absent values print as blanks instead of failing.
std::string FieldOf(const std::map<std::string, std::string>& fields, const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// Sequence numbers joined with ", ". For example, {7, 9} gives "7, 9", and an empty list gives "".
std::string Numbers(const std::vector<std::int64_t>& numbers) {
    std::string text;
    for (const std::int64_t n : numbers)
        text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

// Distance from kMargin to a flow line's text. DrawFlowLine writes the label at kMargin itself.
constexpr float kValueX = 110;  // the value column of the review and journal sections

}  // namespace

float ReportWriter::ExcursionRowHeight() const {
    return ExcursionRowHeightOf(FData);
}

// Breaks the text into paragraphs at each '\n' and packs each paragraph word by word into lines no
// wider than `width`. A word wider than `width` on its own is cut at whole-character boundaries.
std::vector<std::string> ReportWriter::Wrapped(const std::string& text, float width) {
    std::vector<std::string> lines;
    auto fitting = [&](const std::string& rest) {
        return LongestStart(rest, [&](std::size_t n) {
            return FCanvas.TextWidth(std::string_view(rest).substr(0, n)) <= width;
        });
    };
    std::size_t start = 0;
    // Using <= makes text that ends in '\n' yield a last empty line, and empty text yields one
    // empty line. So Wrapped always returns at least one line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        std::replace(paragraph.begin(), paragraph.end(), '\t', ' ');
        std::string line;
        std::size_t at = 0;
        while (at < paragraph.size()) {
            // Runs of blanks give empty words, which are skipped below, so repeated spaces
            // collapse to one.
            const std::size_t blank = std::min(paragraph.find(' ', at), paragraph.size());
            std::string word = paragraph.substr(at, blank - at);
            at = blank + 1;
            if (word.empty())
                continue;
            const std::string joined = line.empty() ? word : line + " " + word;
            if (FCanvas.TextWidth(joined) <= width) {
                line = joined;
                continue;
            }
            // The word does not fit after the current line, so that line is finished and the word
            // starts a new one.
            if (!line.empty())
                lines.push_back(line);
            line = std::move(word);
            // Each cut takes at least one whole character (see LongestStart), so the loop ends
            // even when one character is wider than `width`. The part that fits stays in `line` so
            // the next words can join it.
            while (FCanvas.TextWidth(line) > width) {
                const std::size_t cut = fitting(line);
                lines.push_back(line.substr(0, cut));
                line.erase(0, cut);
            }
        }
        // Pushed even when empty, so a blank paragraph keeps its place as a blank line.
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string ReportWriter::Shortened(const std::string& given, float width) {
    std::string text = given;
    // Newlines and tabs become spaces so the result is a single line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (FCanvas.TextWidth(text) <= width)
        return text;
    const std::string ellipsis = "\u2026";
    // The ellipsis is measured together with each candidate start. At least one character is kept
    // even if it and the ellipsis overflow.
    std::size_t good = LongestStart(text, [&](std::size_t n) {
        return FCanvas.TextWidth(text.substr(0, n) + ellipsis) <= width;
    });
    return text.substr(0, good) + ellipsis;
}

void ReportWriter::AddWrapped(std::vector<FlowLine>& lines, FlowLine line,
                              const std::string& text) {
    // The font is set before Wrapped measures the text with FCanvas.TextWidth. The width available
    // runs from the line's x offset to the right margin.
    Font(line.bold, line.size);
    bool first = true;
    for (std::string& part : Wrapped(text, FWidth - 2 * kMargin - line.x)) {
        line.text = std::move(part);
        lines.push_back(line);
        // Only the first wrapped line keeps the label and the space above it. Continuation lines
        // have no label and no gap, so a wrapped value reads as one item.
        if (first) {
            line.label.clear();
            line.before = 0;
            first = false;
        }
    }
}

bool ReportWriter::HasSignOffs() const {
    return FData.journal &&
           std::any_of(FData.journal->entries.begin(), FData.journal->entries.end(),
                       [](const ShownEntry& s) { return s.entry.kind == EntryKind::SignOff; });
}

std::string ReportWriter::FooterJournal() const {
    // With no journal the footer carries nothing about it. Otherwise it shows the short head, or
    // "-" when that is empty, and the warning when the check fails.
    if (!FData.journal)
        return {};
    const std::string head = FData.journal->ShortHead();
    return "   journal " + (head.empty() ? std::string("-") : head) +
           (FData.journal->intact() ? "" : " FAILS ITS CHECK");
}

void ReportWriter::AcknowledgementLine(float x, float y, int target) {
    const JournalShown& journal = *FData.journal;
    // A target index outside the review state's targets draws nothing.
    if (target < 0 || static_cast<std::size_t>(target) >= journal.state.targets.size())
        return;
    const TargetStatus& status = journal.state.targets[static_cast<std::size_t>(target)];
    // Room runs from x to the right margin. The line is shortened to fit rather than wrapped,
    // because an excursion row has exactly one line for it.
    const float room = FWidth - kMargin - x;
    if (!status.acknowledgement) {
        Font(true, 7, kRed);
        Text(x, y, "open: not acknowledged");
        return;
    }
    const ShownEntry& ack = *status.acknowledgement;
    Font(false, 7);
    // What holds now, after corrections; the journal section has the entry as written.
    std::string text = "acknowledged in entry " + std::to_string(ack.entry.sequence);
    if (ack.corrected())
        text += " (corrected in entry " + Numbers(ack.correctedBy) + ")";
    text += ", " + MomentOf(FData, ack.entry.time, FOptions.locale) + ", by " + Who(ack.entry) +
            ": " + FieldOf(ack.fields, "reason_label") + "; " + FieldOf(ack.fields, "decision");
    Text(x, y, Shortened(text, room));
}

float ReportWriter::JournalSummary(float y) {
    const JournalShown& journal = *FData.journal;
    // The value column starts 120 right of the margin and runs to the right margin.
    const float room = FWidth - kMargin - (kMargin + 120);
    Font(true, 9);
    Text(kMargin, y, "Journal");
    if (!journal.intact()) {
        // Only the first fault is shown in full, so a journal that is not intact is expected to
        // have at least one fault. For example, three faults give "and 2 more: see the Journal
        // section" on the second line.
        const std::vector<JournalFault>& faults = journal.check->faults;
        Font(true, 9, kRed);
        Text(kMargin + 120, y, Shortened("FAILS ITS CHECK: " + faults.front().message, room));
        y -= 9 * 1.3f;
        Font(false, 9, kRed);
        Text(kMargin + 120, y,
             faults.size() > 1
                 ? "and " + CountText(static_cast<long long>(faults.size() - 1), FOptions.locale) +
                       " more: see the Journal section"
                 : std::string("see the Journal section"));
        // Two lines were used, so y moves down by two 9-point lines at 1.3 spacing.
        return y - 9 * 1.3f;
    }
    const RecordReviewState& state = journal.state;
    std::string text = CountText(static_cast<long long>(journal.entries.size()), FOptions.locale) +
                       " entries, head " + journal.ShortHead();
    if (state.closed)
        text += "; closed";
    else {
        // The open count appears only when there are targets, for example "12 entries, head …; 2
        // of 5 open; not approved". A closed record shows just "; closed".
        if (!state.targets.empty())
            text += "; " + IntText(state.open()) + " of " +
                    IntText(static_cast<int>(state.targets.size())) + " open";
        text += state.approval ? "; approved" : "; not approved";
    }
    Font(false, 9);
    Text(kMargin + 120, y, Shortened(text, room));
    return y - 9 * 1.3f;
}

std::vector<FlowLine> ReportWriter::ReviewFlow() {
    const JournalShown& journal = *FData.journal;
    std::vector<FlowLine> lines;
    FlowLine state;
    state.size = 9;
    state.bold = true;
    const RecordReviewState& s = journal.state;
    // The state line is bold 9 point and has block 0, so FlowBreaks never joins it to a sign-off's
    // block.
    if (!journal.intact()) {
        state.color = kRed;
        AddWrapped(lines, state,
                   "The journal FAILS ITS CHECK: nothing in it closes the record. Its faults are "
                   "listed in the Journal section.");
    } else if (s.closed) {
        AddWrapped(lines, state,
                   "Closed: every excursion and triggered rule is acknowledged, and the record is "
                   "approved.");
    } else {
        std::string text = "Not closed:";
        if (s.open() > 0)
            text += " " + IntText(s.open()) + " of " + IntText(static_cast<int>(s.targets.size())) +
                    " excursions and triggered rules not acknowledged;";
        text += s.approval ? " approved." : " no approved sign-off.";
        AddWrapped(lines, state, text);
    }
    // Each sign-off gets its own block number, starting at 1, so FlowBreaks can keep its heading
    // and fields on one page.
    int block = 0;
    for (const ShownEntry& shown : journal.entries) {
        if (shown.entry.kind != EntryKind::SignOff)
            continue;
        const JournalEntry& e = shown.entry;
        ++block;
        FlowLine heading;
        heading.bold = true;
        heading.size = 10;
        heading.before = 14;
        heading.block = block;
        AddWrapped(lines, heading,
                   "Signed off in entry " + std::to_string(e.sequence) + ": " +
                       FieldOf(shown.fields, "meaning"));
        FlowLine field;
        field.size = 9;
        field.x = kValueX;
        field.before = 3;
        field.block = block;
        auto add = [&](const char* label, const std::string& value, TColor color = kBlack) {
            FlowLine line = field;
            line.label = label;
            line.color = color;
            AddWrapped(lines, line, value);
        };
        add("Name", e.fullName.empty() ? "-" : e.fullName);
        add("Account", e.account + " on " + e.host);
        add("Date and time", MomentOf(FData, e.time, FOptions.locale));
        // Meaning shows the value that holds now (shown.fields). When the entry was corrected, the
        // value as written (e.fields) follows in parentheses.
        std::string meaning = FieldOf(shown.fields, "meaning");
        if (shown.corrected())
            meaning += "   (corrected in entry " + Numbers(shown.correctedBy) + "; written as " +
                       FieldOf(e.fields, "meaning") + ")";
        add("Meaning", meaning);
        // The password line reads the field as written, and only "yes" counts as checked.
        add("Password", FieldOf(e.fields, "password_checked") == "yes"
                            ? "checked before the entry was written"
                            : "not asked");
        if (const std::string comment = FieldOf(shown.fields, "comment"); !comment.empty())
            add("Comment", comment);
        // This reads journal.check, so it must be set whenever the journal is. Faults are matched
        // to the entry by sequence number.
        for (const JournalFault& fault : journal.check->faults)
            if (fault.sequence == e.sequence)
                add("Fault", fault.message, kRed);
    }
    return lines;
}

std::vector<FlowLine> ReportWriter::JournalFlow() {
    const JournalShown& journal = *FData.journal;
    const JournalCheck& check = *journal.check;
    std::vector<FlowLine> lines;
    FlowLine intro;
    intro.size = 8;
    // For a journal that is not intact, a red bold warning comes first, then one line per fault.
    // The intro style is then reset to black 8 point with a 6-unit gap before the counts.
    if (!check.intact()) {
        intro.bold = true;
        intro.color = kRed;
        intro.size = 9;
        AddWrapped(
            lines, intro,
            "This journal FAILS ITS CHECK: it is listed as found, and what it says is not to "
            "be trusted.");
        intro.bold = false;
        intro.before = 2;
        for (const JournalFault& fault : check.faults)
            AddWrapped(lines, intro, "Fault: " + fault.message);
        intro.color = kBlack;
        intro.size = 8;
        intro.before = 6;
    }
    // Example: "12 entries, intact; head …". The head part is left out when the check reports no
    // head.
    AddWrapped(lines, intro,
               CountText(static_cast<long long>(check.entries.size()), FOptions.locale) +
                   " entries" + (check.intact() ? ", intact" : "") +
                   (check.head().empty() ? std::string() : "; head " + check.head()));
    intro.before = 0;
    AddWrapped(lines, intro,
               "Nothing in a journal is changed or deleted: a correction is an entry of its own, "
               "and the entry it corrects is listed as written and marked as corrected.");
    int block = 0;
    // Every entry is listed, whatever its kind, each as its own block.
    for (const ShownEntry& shown : journal.entries) {
        const JournalEntry& e = shown.entry;
        ++block;
        FlowLine heading;
        heading.bold = true;
        heading.size = 8.5f;
        heading.before = 9;
        heading.block = block;
        AddWrapped(lines, heading,
                   "Entry " + std::to_string(e.sequence) + "   " +
                       MomentOf(FData, e.time, FOptions.locale) + "   " + EntryKindText(e.kind));
        FlowLine field;
        field.size = 8;
        field.x = kValueX;
        field.before = 1;
        field.block = block;
        auto add = [&](const char* label, const std::string& value, TColor color = kBlack,
                       bool bold = false) {
            FlowLine line = field;
            line.label = label;
            line.color = color;
            line.bold = bold;
            AddWrapped(lines, line, value);
        };
        const auto& f = e.fields;  // as written
        // Corrections are shown as a marker here and in their own entries. The fields below are
        // always the values as written.
        if (shown.corrected())
            add("CORRECTED",
                "by entry " + Numbers(shown.correctedBy) +
                    ": what holds now is this entry with the corrections' values",
                kRed, true);
        add("By", Who(e) + " on " + e.host + ", Halvik " + e.programVersion);
        switch (e.kind) {
            case EntryKind::Acknowledge:
                // Only a target of "rule" is shown as a rule. Any other value, including a missing
                // one, is shown as an excursion.
                if (FieldOf(f, "target") == "rule")
                    add("Rule", FieldOf(f, "rule") + ", triggered " + FieldOf(f, "start"));
                else
                    add("Excursion",
                        FieldOf(f, "side") + " the range from " + FieldOf(f, "start") + " to " +
                            FieldOf(f, "end") +
                            (FieldOf(f, "peak").empty() ? std::string(", no peak")
                                                        : ", peak " + FieldOf(f, "peak") + " °C"));
                // substr(0, 12) keeps a shorter or empty hash whole.
                add("Profile", FieldOf(f, "profile") + " (SHA-256 " +
                                   FieldOf(f, "profile_sha256").substr(0, 12) + ")");
                add("Reason", FieldOf(f, "reason_label") + " (" + FieldOf(f, "reason") + ")");
                add("Decision", FieldOf(f, "decision"));
                add("Comment", FieldOf(f, "comment"));
                break;
            case EntryKind::SignOff:
                add("Meaning", FieldOf(f, "meaning"));
                add("Password", FieldOf(f, "password_checked") == "yes"
                                    ? "checked before the entry was written"
                                    : "not asked");
                if (!FieldOf(f, "comment").empty())
                    add("Comment", FieldOf(f, "comment"));
                break;
            case EntryKind::Correction:
                add("Corrects", "entry " + FieldOf(f, "corrects"));
                // Lists every field except "corrects" and "why", each labelled "New <name>", in
                // the map's sorted key order. These lines keep the field style's black regular
                // text.
                for (const auto& [name, value] : f)
                    if (name != "corrects" && name != "why") {
                        FlowLine line = field;
                        line.label = "New " + name;
                        AddWrapped(lines, line, value);
                    }
                add("Why", FieldOf(f, "why"));
                break;
        }
        add("SHA-256", e.sha256);
        for (const JournalFault& fault : check.faults)
            if (fault.sequence == e.sequence)
                add("Fault", fault.message, kRed, true);
    }
    return lines;
}

std::vector<std::size_t> ReportWriter::FlowBreaks(const std::vector<FlowLine>& lines,
                                                  float top) const {
    std::vector<std::size_t> breaks{0};
    float y = top;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // At the first line of a new block, the whole block is measured. If it does not fit in
        // what is left but fits on an empty page, the page breaks before it. Taller blocks simply
        // flow across pages.
        if (i > breaks.back() && lines[i].block != lines[i - 1].block) {
            // A block that fits on a page starts on a new one rather than being split.
            float height = 0;
            for (std::size_t k = i; k < lines.size() && lines[k].block == lines[i].block; ++k)
                height += lines[k].Advance();
            if (y - height < kFlowBottom && height <= top - kFlowBottom) {
                breaks.push_back(i);
                y = top;
            }
        }
        // The check on breaks.back() makes each page take at least one line, so a line taller than
        // the page cannot loop forever. For example, on A4 the top is 842 − 40 − 14 − 20 = 768 and
        // kFlowBottom is 48, which leaves 720 units per page.
        if (y - lines[i].Advance() < kFlowBottom && i > breaks.back()) {
            breaks.push_back(i);
            y = top;
        }
        y -= lines[i].Advance();
    }
    return breaks;
}

void ReportWriter::DrawFlowLine(float y, const FlowLine& line) {
    if (!line.label.empty()) {
        Font(true, line.size, line.color);
        // Labels are always bold at the margin, in the line's size and colour. The text goes at
        // the line's x offset.
        Text(kMargin, y, line.label);
    }
    Font(line.bold, line.size, line.color);
    Text(kMargin + line.x, y, line.text);
}

// The page is begun; `lines` go on it and as many pages after it as they need.
void ReportWriter::FlowPages(const std::vector<FlowLine>& lines, const std::string& title) {
    // The heading sits 14 below the top margin, and the lines start 20 below the heading.
    // ReviewPageCount and JournalPageCount use the same top, so their counts match the pages drawn
    // here.
    const float heading = FHeight - kMargin - 14, top = heading - 20;
    const std::vector<std::size_t> breaks = FlowBreaks(lines, top);
    for (std::size_t page = 0; page < breaks.size(); ++page) {
        if (page > 0)
            NewPage();
        Font(true, 11);
        Text(kMargin, heading, page == 0 ? title : title + " (continued)");
        float y = top;
        const std::size_t end = page + 1 < breaks.size() ? breaks[page + 1] : lines.size();
        for (std::size_t i = breaks[page]; i < end; ++i) {
            // Each line's gap and height are taken before it is drawn, so y is its baseline.
            y -= lines[i].Advance();
            DrawFlowLine(y, lines[i]);
        }
    }
}

int ReportWriter::ReviewPageCount() {
    // Without sign-offs the review section counts as one page.
    if (!HasSignOffs())
        return 1;
    NewPage();
    return static_cast<int>(FlowBreaks(ReviewFlow(), FHeight - kMargin - 14 - 20).size());
}

int ReportWriter::JournalPageCount() {
    // Without a journal there is no journal section, so it has zero pages.
    if (!FData.journal)
        return 0;
    NewPage();
    return static_cast<int>(FlowBreaks(JournalFlow(), FHeight - kMargin - 14 - 20).size());
}

void ReportWriter::JournalPages() {
    if (!FData.journal)
        return;
    NewPage();
    FlowPages(JournalFlow(), "Journal");
}

}  // namespace halvik::recordreport

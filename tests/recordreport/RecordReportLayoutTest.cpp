// SPDX-License-Identifier: GPL-3.0-or-later
// The record report's layout under awkward inputs (many rules, long names, a long host, huge
// readings, a zone, a range end on the chart's edge, long journal texts): every word as
// pdftotext places it lies inside the page's margins and overlaps no other word.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "RecordSamples.h"
#include "journal/Journal.h"
#include "journal/ReviewState.h"
#include "recordreport/RecordReport.h"
#include "review/Profiles.h"

namespace halvik {
namespace {

using namespace halvik::testing;
namespace fs = std::filesystem;

// A word's box as one `<word>` element of the bbox layout gives it; y grows downward, so y1 is the
// word's lower edge.
struct Word {
    double x0, y0, x1, y1;  // from the page's top left
    std::string text;
};

// The size comes from the `<page>` element, and the words are those found after it in the output,
// up to the next page.
struct Page {
    double width = 0, height = 0;
    std::vector<Word> words;
};

// The words of every page as `pdftotext -bbox-layout` places them.
std::vector<Page> WordBoxes(const std::string& path) {
    // Writes the XHTML layout to standard output ("-"). A nonzero exit is reported, but whatever
    // output came back is still parsed.
    const ToolResult r = RunTool("pdftotext -bbox-layout " + Quote(path) + " -");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Page> pages;
    // One alternation matches either a page element (groups 1–2) or a word element (groups 3–7).
    // Walking the matches in order therefore hands each word to the latest page. Word text stops
    // at '<', so entities such as &amp; stay encoded in `text`.
    const std::regex item(
        "<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([-0-9.]+)\" "
        "yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(r.output.begin(), r.output.end(), item), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Group 1 matched means the page alternative. A word seen before any page is dropped by
        // the empty check.
        if (m[1].matched)
            pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
        else if (!pages.empty())
            pages.back().words.push_back(
                {std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), m[7]});
    }
    return pages;
}

// Every word inside the margins (40 points at the sides, the footer's band at the bottom) and
// clear of every other word; what is wrong, one line each.
std::string LayoutFaults(const std::string& path) {
    // The half-point tolerance absorbs rounding in the reported boxes. Vertically, a word must
    // start at least 30 points from the top and end at least 10 from the bottom. On a page 842
    // high, a word with yMax 835 is a fault.
    constexpr double kSide = 40, kTolerance = 0.5;
    std::string faults;
    const std::vector<Page> pages = WordBoxes(path);
    EXPECT_FALSE(pages.empty());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        const std::string where = "page " + std::to_string(p + 1) + ": ";
        // Each unordered pair of words on a page is compared once, so the cost grows with the
        // square of the word count.
        for (std::size_t i = 0; i < page.words.size(); ++i) {
            const Word& a = page.words[i];
            if (a.x0 < kSide - kTolerance || a.x1 > page.width - kSide + kTolerance ||
                a.y0 < kSide - 10 || a.y1 > page.height - 10)
                faults += where + "'" + a.text + "' outside the margins at " +
                          std::to_string(a.x0) + "," + std::to_string(a.y0) + "-" +
                          std::to_string(a.x1) + "," + std::to_string(a.y1) + "\n";
            // Two words overlap only if both their horizontal and vertical intersections exceed
            // the tolerance. For a at x 100–150 and b at 149.8–180, w is 0.2, so no fault is
            // recorded even when their lines coincide.
            for (std::size_t k = i + 1; k < page.words.size(); ++k) {
                const Word& b = page.words[k];
                const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
                const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                if (w > kTolerance && h > kTolerance)
                    faults += where + "'" + a.text + "' overlaps '" + b.text + "' at " +
                              std::to_string(a.x0) + "," + std::to_string(a.y0) + "\n";
            }
        }
    }
    return faults;
}

// Rules alternate '>' for even k and '<' for odd k, with durations of 6, 12, 18 … minutes. For k =
// 4: 4 % 3 is 1, giving threshold 2 + 4 = 6 and ">6 for 30min". For k = 5: 9 + 0 gives "<9 for
// 36min". At 60 rules the durations reach 360 minutes, which is why the row pattern below also
// accepts "h".
LimitProfile ManyRules(int n) {
    LimitProfile profile;
    profile.name = "cold room";
    profile.low = 2;
    profile.high = 8;
    for (int k = 0; k < n; ++k) {
        const int threshold = k % 3 == 0 ? 8 : k % 3 == 1 ? 2 + k % 7 : 9 + k % 5;
        profile.rules.push_back(ParseRule((k % 2 ? "<" : ">") + std::to_string(threshold) +
                                          " for " + std::to_string(6 * (k + 1)) + "min"));
    }
    return profile;
}

// Each test gets a fresh temporary directory, and the whole tree is removed afterwards.
class RecordReportLayout : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

// A table of awkward inputs: nothing overlaps or runs off any page.
TEST_F(RecordReportLayout, NothingOverlapsOrRunsOffThePage) {
    HALVIK_REQUIRE_TOOL("pdftotext", "poppler-utils");
    struct Case {
        const char* name;
        // Mutates the case's sample record and options before the report is written. Only the
        // journal case uses `dir`.
        std::function<void(Record&, RecordReportOptions&, const std::string& dir)> make;
    };
    const std::string longName(90, 'n');
    const std::vector<Case> cases = {
        {"12-rules",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             o.review = ReviewForRecordReport(r, ManyRules(12));
         }},
        {"30-rules",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             o.review = ReviewForRecordReport(r, ManyRules(30));
         }},
        {"60-rules",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             o.review = ReviewForRecordReport(r, ManyRules(60));
         }},
        {"long-record-name",
         [](Record&, RecordReportOptions& o, const std::string&) {
             o.recordName = std::string(120, 'r') + ".halvik";
         }},
        {"long-profile-name",
         [longName](Record& r, RecordReportOptions& o, const std::string&) {
             LimitProfile profile = ManyRules(2);
             profile.name = "Kühlraum " + longName;
             o.review = ReviewForRecordReport(r, profile);
         }},
        {"long-host",
         [](Record& r, RecordReportOptions&, const std::string&) {
             r.host.clear();
             for (int i = 0; i < 300; ++i)
                 r.host += "host-part" + std::to_string(i % 10);
         }},
        {"huge-readings",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             for (std::size_t q = 0; q < 40; q += 2) {
                 // Only the first 20 readings (40 bytes, one pair per reading) are changed. Their
                 // second byte is 0xFF when q is a multiple of 4 and 0x7F otherwise.
                 r.readings[q] = 0xFF;  // ±3.4·10^38 and the like
                 r.readings[q + 1] = static_cast<std::uint8_t>(q % 4 ? 0x7F : 0xFF);
             }
             o.limits = RecordReportLimits{2, 8};
         }},
        {"zone",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             // A zone whose offset from UTC is not a whole number of hours.
             o.timeBase = TimeBase::Zone("America/St_Johns");
             o.review = ReviewForRecordReport(r, ManyRules(3));
         }},
        {"range-on-the-lower-edge",
         [](Record& r, RecordReportOptions& o, const std::string&) {
             LimitProfile profile;
             profile.name = "edge";
             profile.low = 2;
             // This profile has no rules, so the row count below expects zero rule rows.
             profile.high = 30;
             o.review = ReviewForRecordReport(r, profile);
         }},
        {"journal-long-texts",
         [](Record& r, RecordReportOptions& o, const std::string& dir) {
             const LimitProfile profile = ManyRules(4);
             o.review = ReviewForRecordReport(r, profile);
             const std::string path = dir + "/journal.halvik";
             const std::vector<ReviewTarget> targets =
                 ReviewTargets(ReviewOfRecord(r, profile), RecordFirstReading(r));
             // A 31-character account and a 200-character printed name with no break point, so the
             // name can only be broken at its characters.
             const Signer who{"a" + std::string(30, 'c'), std::string(200, 'F'), "qa-pc", "0.1"};
             std::string comment;
             // 200 words, with a newline after every 40th word, to exercise wrapping around hard
             // line breaks.
             for (int i = 0; i < 200; ++i)
                 comment += "Wort" + std::to_string(i) + (i % 40 == 39 ? "\n" : " ");
             ReasonCode reason;
             reason.code = "other";
             reason.label = std::string(150, 'L');
             // At most six targets are acknowledged. Even ones carry a single unbroken
             // 400-character word, and odd ones carry the multi-line comment.
             for (std::size_t t = 0; t < std::min<std::size_t>(targets.size(), 6); ++t)
                 AppendEntry(JournalFolderOf(path), RecordDigest(r),
                             AcknowledgeEntry(targets[t], reason, "other",
                                              t % 2 ? comment : std::string(400, 'W')),
                             who,
                             [] { return std::chrono::sys_seconds{} + std::chrono::days(20500); });
             AppendEntry(JournalFolderOf(path), RecordDigest(r),
                         SignOffEntry("approved", comment, false), who,
                         [] { return std::chrono::sys_seconds{} + std::chrono::days(20501); });
             // The journal is checked only after every append, so the options reflect all the
             // entries written.
             o.journal = CheckJournal(JournalFolderOf(path), RecordDigest(r));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, because each `make` may change it.
        Record record = test::SampleRecord(300);
        RecordReportOptions options;
        options.recordName = "fridge.halvik";
        options.generatedAt =
            std::chrono::sys_days(std::chrono::year{2026} / 12 / 10) + std::chrono::hours(16);
        c.make(record, options, dir_);
        LoadedRecord loaded;
        loaded.record = record;
        loaded.intact = true;
        const std::string path = dir_ + "/" + c.name + ".pdf";
        WriteRecordReport(loaded, options, path);
        ExpectQpdfClean(path);
        const std::string faults = LayoutFaults(path);
        // Only the first 3000 characters are shown, since one bad layout can produce a fault line
        // for many words.
        EXPECT_TRUE(faults.empty()) << faults.substr(0, 3000);
        // The pages planned, and every rule's row on them: none lost or repeated.
        const std::string text = PdfText(path);
        // pdftotext ends each page with a form feed, so the number of '\f' characters is the
        // number of pages written.
        EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\f')),
                  PlanRecordReport(loaded, options).TotalPages());
        if (options.review) {
            // Matches a rule row at the start of a line: the comparison sign, an optional '=', a
            // signed threshold, the duration in min or h, then "not triggered" or "triggered"
            // followed by a four-digit year. A rule lost or printed twice makes the count differ
            // from the review's rules.
            const std::regex row(
                "\n *[<>]=?-?[0-9.]+ °C for [0-9]+ (min|h) +(not triggered|triggered [0-9]{4}-)");
            const auto rows = std::distance(std::sregex_iterator(text.begin(), text.end(), row),
                                            std::sregex_iterator());
            EXPECT_EQ(rows, static_cast<long>(options.review->rules.size()));
        }
    }
}

}  // namespace
}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
// The record report of a record with a review journal, as a reader meets it: who acknowledged
// each excursion and rule, the review lines from the sign-offs, every entry in the journal
// section, the head's digest in every footer, and a broken journal named, read back by
// pdftotext, checked by qpdf and the archival checker.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "PdfTools.h"
#include "PdfaChecker.h"
#include "RecordSamples.h"
#include "journal/Journal.h"
#include "journal/Reasons.h"
#include "journal/ReviewState.h"
#include "pdf/PdfClock.h"
#include "pdf/PdfObjects.h"
#include "pdf/PdfStreams.h"
#include "recordreport/RecordReport.h"
#include "review/Profiles.h"

namespace halvik {
namespace {

using namespace halvik::testing;
namespace fs = std::filesystem;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

std::vector<std::string> Pages(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t start = 0, end;
    while ((end = text.find('\f', start)) != std::string::npos) {
        pages.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pages;
}

// Every run of white space as one blank: wrapped lines and columns read as running text.
std::string Flat(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// 5.0, 5.0, 8.5 ×3 (above 8), 5.0, 1.0 (below 2), 5.0 ×3, 8.5, 5.0 °C from 2026-01-12 08:00:
// three excursions and, under ">8 for 12min", one triggered rule.
Record ExcursionRecord() {
    const std::pair<int, int> ok{0x81, 0x20}, hot{0x82, 0x08}, cold{0x7F, 0x00};
    test::HeaderFields fields{
        .hour = 8, .minute = 0, .second = 0, .day = 12, .month = 1, .year = 26, .count = 12};
    Record record = test::SampleRecord(0, fields);
    record.readings.clear();
    for (auto [e, m] : {ok, ok, hot, hot, hot, ok, cold, ok, ok, ok, hot, ok}) {
        record.readings.push_back(static_cast<std::uint8_t>(e));
        record.readings.push_back(static_cast<std::uint8_t>(m));
    }
    return record;
}

LimitProfile ColdRoom() {
    LimitProfile profile;
    profile.name = "walk-in cold room";
    profile.low = 2;
    profile.high = 8;
    profile.rules.push_back(ParseRule(">8 for 12min"));
    return profile;
}

const char* const kGreek = "Η πόρτα του ψυγείου έμεινε ανοιχτή για είκοσι λεπτά.";
const char* const kJapanese = "停電のため冷蔵庫が止まった";
const char* const kPersian = "تأیید";

sys_seconds At(int day, int hour, int minute, int second = 0) {
    return sys_days(std::chrono::year{2026} / 1 / day) + std::chrono::hours(hour) +
           std::chrono::minutes(minute) + std::chrono::seconds(second);
}

ReasonCode Reason(const std::string& code, const std::string& label) {
    ReasonCode reason;
    reason.code = code;
    reason.label = label;
    return reason;
}

// A record file and its journal in `dir`: excursion 1 acknowledged (then corrected), the rule
// acknowledged, excursions 2 and 3 open, and an approval.
struct Journaled {
    std::string path;
    LoadedRecord loaded;
    ReviewResult review;
};

Journaled WriteJournaled(const std::string& dir, const std::string& name = "fridge.halvik",
                         const std::string& host = "fridge-pc") {
    Journaled j;
    j.path = dir + "/" + name;
    j.loaded.record = ExcursionRecord();
    j.loaded.record.host = host;
    j.loaded.intact = true;
    WriteFile(j.path, RecordText(j.loaded.record));
    j.review = ReviewForRecordReport(j.loaded.record, ColdRoom());
    const std::vector<ReviewTarget> targets = ReviewTargets(
        ReviewOfRecord(j.loaded.record, ColdRoom()), RecordFirstReading(j.loaded.record));
    EXPECT_EQ(targets.size(), 4u);  // three excursions, one rule
    const fs::path folder = JournalFolderOf(j.path);
    const std::string digest = RecordDigest(j.loaded.record);
    const Signer ana{"ana", "Ana Berg", "qa-pc", "0.1"}, bo{"bo", "Bo Lind", "qa-pc", "0.1"};
    auto append = [&](const NewEntry& entry, const Signer& who, sys_seconds when) {
        AppendEntry(folder, digest, entry, who, [when] { return when; });
    };
    append(AcknowledgeEntry(targets[0], Reason("door-open", "Door left open"), "released", kGreek),
           ana, At(15, 10, 2, 41));
    append(AcknowledgeEntry(targets[3], Reason("power-failure", "Power failure"), "quarantined",
                            kJapanese),
           ana, At(15, 10, 5));
    append(CorrectionEntry(1, {{"decision", "discarded"}}, "Goods checked again"), ana,
           At(15, 10, 20));
    append(SignOffEntry("approved", kPersian, false), bo, At(15, 10, 30, 5));
    return j;
}

RecordReportOptions OptionsFor(const Journaled& j) {
    RecordReportOptions options;
    options.recordName = fs::path(j.path).filename().string();
    options.generatedAt = sys_days(std::chrono::year{2026} / 12 / 10) + std::chrono::hours(16);
    options.review = j.review;
    options.journal = CheckJournal(JournalFolderOf(j.path), RecordDigest(j.loaded.record));
    return options;
}

class RecordReportJournal : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        // Every report a test made is an archival PDF by the checker's rules.
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            if (entry.path().extension() != ".pdf" || !entry.is_regular_file())
                continue;
            const PdfaFindings findings = CheckArchivalPdf(entry.path().string());
            EXPECT_TRUE(findings.Passed()) << entry.path() << "\n" << findings.Text();
        }
        fs::remove_all(dir_);
    }
    // Writes the report and returns its pages' text, checking it with qpdf and its page count
    // against the plan.
    std::vector<std::string> Report(const Journaled& j, const RecordReportOptions& options,
                                    const std::string& name) {
        const std::string path = dir_ + "/" + name;
        EXPECT_TRUE(WriteRecordReport(j.loaded, options, path).empty());
        ExpectQpdfClean(path);
        std::vector<std::string> pages = Pages(PdfText(path));
        EXPECT_EQ(static_cast<int>(pages.size()), PlanRecordReport(j.loaded, options).TotalPages());
        return pages;
    }
    std::string dir_;
};

// Each excursion and the triggered rule say who acknowledged them, when (in the report's time
// base), why and what was decided, the corrected value holding; the open ones say so; the review
// lines are the sign-off's; the journal section lists every entry as written, the corrected one
// marked, comments in Greek, Japanese and Persian read back exactly; every footer carries the
// journal's head beside the record's digest. On the card's clock and in a zone.
TEST_F(RecordReportJournal, AcknowledgementsSignOffsAndEveryEntryAreShown) {
    const Journaled j = WriteJournaled(dir_);
    struct Case {
        const char* name;
        const char* zone;  // empty: the card's clock
        std::vector<std::string> ackTimes, signOffTime;
    };
    const std::vector<Case> cases = {
        {"card-clock",
         "",
         {"2026-01-15 10:02:41 UTC", "2026-01-15 10:05:00 UTC"},
         {"2026-01-15 10:30:05 UTC"}},
        {"berlin",
         "Europe/Berlin",
         {"2026-01-15 11:02:41 +01:00", "2026-01-15 11:05:00 +01:00"},
         {"2026-01-15 11:30:05 +01:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordReportOptions options = OptionsFor(j);
        if (*c.zone)
            options.timeBase = TimeBase::Zone(c.zone);
        ASSERT_TRUE(options.journal->intact());
        const std::string head = options.journal->head();
        const std::vector<std::string> pages = Report(j, options, std::string(c.name) + ".pdf");
        ASSERT_GE(pages.size(), 4u);
        const std::string page1 = Flat(pages.front());
        for (const std::string& expected :
             {"Journal 4 entries, head " + head.substr(0, 12) + "; 2 of 4 open; approved",
              "acknowledged in entry 1 (corrected in entry 3), " + c.ackTimes[0] +
                  ", by Ana Berg (ana): Door left open; discarded",
              "acknowledged in entry 2, " + c.ackTimes[1] +
                  ", by Ana Berg (ana): Power failure; quarantined"})
            EXPECT_NE(page1.find(expected), std::string::npos) << expected << "\n" << page1;
        EXPECT_EQ(Count(page1, "open: not acknowledged"), 2u) << page1;
        // Every footer: the record's digest and the journal's head, 12 hex digits each.
        const std::string footer = "SHA-256 " + RecordDigest(j.loaded.record).substr(0, 12) +
                                   " journal " + head.substr(0, 12) + " generated";
        for (const std::string& page : pages)
            EXPECT_NE(Flat(page).find(footer), std::string::npos) << page;

        // The review page: the sign-off's printed name, account, time and meaning.
        const std::string review = Flat(pages[pages.size() - 2]);
        for (const std::string& expected :
             {std::string("Signed off in entry 4: approved"), std::string("Name Bo Lind"),
              std::string("Account bo on qa-pc"), "Date and time " + c.signOffTime[0],
              std::string("Meaning approved"), std::string("Not closed:"),
              std::string("2 of 4 excursions and triggered rules not acknowledged")})
            EXPECT_NE(review.find(expected), std::string::npos) << expected << "\n" << review;
        EXPECT_EQ(review.find("Reviewed by"), std::string::npos) << review;

        // The journal section: every entry as written, the corrected one marked.
        const std::string& journal = pages.back();
        const std::string flat = Flat(journal);
        for (const std::string& expected :
             {std::string("Journal"), "4 entries, intact; head " + head,
              std::string("Entry 1 ") + c.ackTimes[0] + " acknowledge",
              std::string("CORRECTED by entry 3"), std::string("Decision released"),
              std::string("Reason Door left open (door-open)"),
              std::string("Profile walk-in cold room"),
              std::string("Rule >8.0 for 12min, triggered 2026-01-12T08:24:00Z"),
              std::string("Corrects entry 1"), std::string("New decision discarded"),
              std::string("Why Goods checked again"),
              std::string("Entry 4 ") + c.signOffTime[0] + " sign-off",
              std::string("By Bo Lind (bo) on qa-pc, Halvik 0.1")})
            EXPECT_NE(flat.find(Flat(expected)), std::string::npos) << expected << "\n" << journal;
        EXPECT_EQ(Count(flat, "CORRECTED"), 1u);
        // Comments in any script, exactly as written (a right-to-left word between the marks
        // pdftotext puts around it).
        for (const char* comment : {kGreek, kJapanese}) {
            EXPECT_NE(journal.find(std::string(comment) + "\n"), std::string::npos) << journal;
            EXPECT_NE(flat.find(std::string("Comment ") + comment), std::string::npos) << flat;
        }
        EXPECT_NE(journal.find(kPersian), std::string::npos) << journal;
    }
}

// A record without a journal, or with an empty journal folder, gives today's report byte for
// byte: blank review lines, today's footer.
TEST_F(RecordReportJournal, NoJournalLeavesTheReportAsItWas) {
    // The documents are compared byte for byte: their dates (and so their /ID) must not cross a
    // second between them.
    const ScopedPdfClock fixedClock(EncodeDateTime(2026, 12, 10, 17, 0, 0, 0));
    const Journaled j = WriteJournaled(dir_);
    Record other = ExcursionRecord();
    other.host = "another-pc";
    const std::string path = dir_ + "/plain.halvik";
    WriteFile(path, RecordText(other));
    fs::create_directory(dir_ + "/empty.journal");
    LoadedRecord loaded;
    loaded.record = other;
    loaded.intact = true;
    RecordReportOptions options = OptionsFor(j);
    auto bytes = [&](const std::optional<JournalCheck>& journal) {
        options.journal = journal;
        TPdfMemoryStream memory;
        SaveRecordReport(loaded, options, memory, false);
        return memory.ToString();
    };
    const std::string none = bytes(std::nullopt);
    EXPECT_EQ(bytes(CheckJournal(JournalFolderOf(path), RecordDigest(other))), none);
    EXPECT_EQ(bytes(CheckJournal(dir_ + "/empty.journal", RecordDigest(other))), none);
    WriteFile(dir_ + "/plain.pdf", none);
    const std::string text = PdfText(dir_ + "/plain.pdf");
    EXPECT_NE(text.find("Reviewed by"), std::string::npos);
    EXPECT_EQ(text.find("journal"), std::string::npos);
    EXPECT_EQ(text.find("Journal"), std::string::npos);
}

#ifdef HALVIK_CLI
struct CliResult {
    int status;
    std::string out, err;
};

CliResult RunCliFor(const std::string& dir, const std::string& args) {
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    const int raw =
        std::system(("XDG_CONFIG_HOME=" + Quote(dir + "/config") + " " + std::string(HALVIK_CLI) +
                     " " + args + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null")
                        .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
}

// A journal changed by one byte, with an entry removed, two reordered, or one copied from another
// record's journal: halvik-cli report --full writes the report, names every fault verify names
// on page 1 (the first), in the journal section (all) and in every footer, and exits 1.
TEST_F(RecordReportJournal, ABrokenJournalIsNamedNeverShownAsGood) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& other)> damage;
        const char* named;  // the entry page 1 names first
    };
    const std::vector<Case> cases = {
        {"changed",
         [](const fs::path& folder, const fs::path&) {
             std::string text = ReadFile(folder / "000002.json");
             text[text.find("quarantined")] = 'Q';
             WriteFile(folder / "000002.json", text);
         },
         "entry 2 (000002.json)"},
        {"removed",
         [](const fs::path& folder, const fs::path&) { fs::remove(folder / "000002.json"); },
         "entry 2 (000002.json)"},
        {"reordered",
         [](const fs::path& folder, const fs::path&) {
             fs::rename(folder / "000002.json", folder / "x");
             fs::rename(folder / "000003.json", folder / "000002.json");
             fs::rename(folder / "x", folder / "000003.json");
         },
         "entry 2 (000002.json)"},
        {"copied",
         [](const fs::path& folder, const fs::path& other) {
             fs::copy_file(other / "000004.json", folder / "000004.json",
                           fs::copy_options::overwrite_existing);
         },
         "entry 4 (000004.json)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = dir_ + "/" + c.name;
        fs::create_directory(sub);
        const Journaled j = WriteJournaled(sub);
        const Journaled other = WriteJournaled(sub, "other.halvik", "other-pc");
        c.damage(JournalFolderOf(j.path), JournalFolderOf(other.path));

        const CliResult verify = RunCliFor(sub, "verify " + Quote(j.path));
        EXPECT_EQ(verify.status, 1) << verify.out << verify.err;
        std::vector<std::string> faults;  // as verify names them
        const std::string prefix = j.path + ": journal ";
        for (std::size_t at = 0, end; (end = verify.out.find('\n', at)) != std::string::npos;
             at = end + 1)
            if (const std::string line = verify.out.substr(at, end - at); line.starts_with(prefix))
                faults.push_back(line.substr(prefix.size()));
        ASSERT_FALSE(faults.empty()) << verify.out;
        EXPECT_NE(faults.front().find(c.named), std::string::npos) << faults.front();

        const std::string pdf = sub + "/report.pdf";
        const CliResult plain = RunCliFor(sub, "report " + Quote(j.path) + " --full " + Quote(pdf));
        EXPECT_EQ(plain.status, 1) << plain.err;
        for (const std::string& fault : faults)
            EXPECT_NE(plain.err.find("journal " + fault), std::string::npos) << plain.err;
        ExpectQpdfClean(pdf);
        const std::vector<std::string> pages = Pages(PdfText(pdf));
        ASSERT_GE(pages.size(), 3u);
        const std::string page1 = Flat(pages.front());
        EXPECT_NE(page1.find("Journal FAILS ITS CHECK: " + std::string(c.named)), std::string::npos)
            << page1;
        for (const std::string& page : pages)
            EXPECT_NE(Flat(page).find("FAILS ITS CHECK"), std::string::npos) << page;
        std::string journal;
        for (std::size_t p = 0; p < pages.size(); ++p)
            if (pages[p].find("Journal") == pages[p].find_first_not_of(" \n") ||
                pages[p].find("\nJournal") != std::string::npos)
                journal += pages[p];
        const std::string flat = Flat(journal);
        EXPECT_NE(flat.find("This journal FAILS ITS CHECK"), std::string::npos) << flat;
        for (const std::string& fault : faults)
            EXPECT_NE(flat.find(Flat("Fault: " + fault)), std::string::npos) << fault << "\n"
                                                                             << flat;
        EXPECT_EQ(flat.find(", intact"), std::string::npos) << flat;
    }
}

#endif

// Many entries with long comments flow over as many pages as they need, none lost, repeated or
// cut: the review pages list every sign-off, the journal pages every entry in order, and a long
// comment reads back whole, a word longer than a line broken at its characters.
TEST_F(RecordReportJournal, ManyLongEntriesFlowOverPages) {
    Journaled j = WriteJournaled(dir_);
    const fs::path folder = JournalFolderOf(j.path);
    const Signer cy{"cy", "Cy Dahl", "qa-pc", "0.1"};
    std::string comment;
    for (int w = 0; w < 90; ++w)
        comment += (w % 15 == 14 ? "\n"
                    : w          ? " "
                                 : "") +
                   std::string("checked") + std::to_string(w);
    const std::string word(300, 'x');
    for (int n = 0; n < 36; ++n)
        AppendEntry(folder, RecordDigest(j.loaded.record),
                    SignOffEntry(n % 2 ? "approved" : "reviewed", n == 7 ? word : comment, false),
                    cy, [n] { return At(16, 9, n); });
    const RecordReportOptions options = OptionsFor(j);
    ASSERT_TRUE(options.journal->intact());
    const RecordReportLayout layout = PlanRecordReport(j.loaded, options);
    EXPECT_GT(layout.reviewPages, 1);
    EXPECT_GT(layout.journalPages, 2);
    const std::vector<std::string> pages = Report(j, options, "many.pdf");
    const std::string all = Flat([&] {
        std::string text;
        for (const std::string& page : pages)
            text += page + "\n";
        return text;
    }());
    std::size_t at = 0;
    for (int n = 1; n <= 40; ++n) {
        const std::size_t next = all.find("Entry " + std::to_string(n) + " ", at);
        ASSERT_NE(next, std::string::npos) << n;
        at = next;
    }
    EXPECT_EQ(all.find("Entry 41 "), std::string::npos);
    for (int n = 4; n <= 40; ++n)
        EXPECT_EQ(Count(all, "Signed off in entry " + std::to_string(n) + ": "), 1u) << n;
    // Twice each: on the review pages and in the journal.
    EXPECT_EQ(Count(all, Flat(comment)), 70u);
    std::string broken;  // the long word, its pieces on lines of their own
    for (const std::string& page : pages)
        for (std::size_t i = 0; i < page.size(); ++i)
            if (page[i] == 'x' && (i == 0 || page[i - 1] == 'x' || page[i - 1] == ' '))
                broken += 'x';
    EXPECT_EQ(broken.size(), 2 * word.size());
}

}  // namespace
}  // namespace halvik

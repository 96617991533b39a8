// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-cli: the logger card and the kept records from a terminal, for scripts and servers.
// Exit status: 0 success, 1 a finding (a changed record, an incomplete download, an excursion
// with --fail-on-excursion), 2 a usage or input error.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Version.h"
#include "cli/CardCommands.h"
#include "cli/CommandLine.h"
#include "cli/FullReport.h"
#include "cli/JournalCommands.h"
#include "cli/Output.h"
#include "cli/PageReports.h"
#include "cli/RecordArguments.h"
#include "cli/RecordSummary.h"
#include "cli/RecordsCommand.h"
#include "cli/ReviewOptions.h"
#include "cli/SiteCommands.h"
#include "cli/TimeBaseOption.h"
#include "records/Csv.h"
#include "records/RecordStore.h"

namespace {

using namespace halvik;
using namespace halvik::cli;

// IsMember accepts only "C" or "F". When --unit is not given, the string keeps its previous value,
// which the caller treats as the record's or the command's default.
void AddUnitOption(CLI::App& command, std::string& unit, const char* what) {
    command.add_option("--unit", unit, what)->type_name("C|F")->check(CLI::IsMember({"C", "F"}));
}

// Checks that need no file run before the record is loaded. The summary is always printed before
// the exit status is decided. A changed record (1) is checked first, then an excursion with
// --fail-on-excursion, then the --fail-on-alarm gate.
int Show(const std::string& path, const std::string& unit,
         const std::optional<std::pair<double, double>>& limits, bool json, bool failOnExcursion,
         const TimeBase& timeBase, const ReviewRequest& review) {
    // This check is what makes the shown.review dereference below valid. RequestedProfile returns
    // a profile whenever the request asks for one, so with --fail-on-alarm there is always a
    // review.
    if (review.failOnAlarm && !review.Asked())
        throw UsageError("--fail-on-alarm needs --profile or --alarm");
    if (limits)
        CheckLimits(limits->first, limits->second);
    const LoadedRecord loaded = LoadForUse(path);
    ShownRecord shown;
    shown.file = path;
    shown.intact = loaded.intact;
    shown.timeBase = timeBase;
    // A summary failure is reported with the escaped file name prefixed, so several invocations in
    // a script can be told apart.
    try {
        shown.summary = SummariseRecord(loaded.record, ShownUnit(unit, loaded.record.unit));
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(EscapedName(path) + ": " + e.what());
    }
    // The --limits review and the profile review are kept apart. With --alarm alone,
    // RequestedProfile also uses --limits as the range of its rules, converted from the shown
    // unit.
    if (limits)
        shown.limits =
            ReviewRecord(loaded.record, shown.summary,
                         BareRangeProfile(limits->first, limits->second, shown.summary.unit));
    if (const auto named = RequestedProfile(review, limits, shown.summary.unit))
        shown.review = ReviewRecord(loaded.record, shown.summary, named->profile);
    if (json)
        WriteStdout(SummaryJson(shown) + "\n");
    else
        WriteStdout(SummaryText(shown));
    if (!loaded.intact)
        return 1;
    if (failOnExcursion && shown.limits && !shown.limits->excursions.empty())
        return 1;
    if (review.failOnAlarm &&
        !PassesGate(shown.review->readingCount, shown.review->verdict, shown.summary.complete))
        return 1;
    return 0;
}

// The CSV is written even when the record fails its integrity check; the exit status is then 1. A
// --csv of "-" sends it to standard output instead of a file.
int Export(const std::string& path, const std::string& csvPath, const TimeBase& timeBase) {
    const LoadedRecord loaded = LoadForUse(path);
    const std::string csv = RecordCsv(loaded.record, timeBase);
    if (csvPath == "-")
        WriteStdout(csv);
    else
        WriteFileAtomically(csvPath, csv);
    return loaded.intact ? 0 : 1;
}

// Each file is handled on its own, so an unreadable one does not stop the rest. The status is the
// worst seen: intact 0, changed record or journal finding 1, unreadable record 2.
int Verify(const std::vector<std::string>& paths) {
    int status = 0;
    for (const std::string& path : paths) {
        try {
            const LoadedRecord loaded = LoadRecord(path);
            if (loaded.intact) {
                std::printf("%s: ok\n", EscapedName(path).c_str());
            } else {
                std::printf("%s\n", loaded.problem.c_str());  // names the file
                status = std::max(status, 1);
            }
            // Standard output is flushed before the journal check so that this file's line is
            // written before anything VerifyJournal prints.
            std::fflush(stdout);
            status = std::max(status, VerifyJournal(path, loaded.record));
        } catch (const RecordError& e) {
            std::printf("%s\n", e.what());  // names the file
            // An unreadable record sets 2, the highest status, so later max() calls keep it.
            status = 2;
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace

// Everything but the final check of standard output.
int Main(int argc, char** argv) {
    GuardStandardStreams();
    CLI::App app{
        "halvik-cli: downloads a logger card and keeps its record, and shows, checks and exports "
        "kept records. Exit status: 0 success, 1 a finding (a changed record, an incomplete "
        "download, an excursion with --fail-on-excursion, an ALARM with --fail-on-alarm), 2 a "
        "usage "
        "or input error.",
        "halvik-cli"};
    // require_subcommand(1) lets the dispatch below test the subcommands one by one. Exactly one
    // of them was chosen.
    app.set_version_flag("--version", std::string("halvik-cli ") + ProgramVersion());
    app.require_subcommand(1);

    CardSource source;
    // list and download share one CardSource. Only the chosen subcommand's options are parsed, so
    // they never fill it twice. --pace needs --sim, because pace applies only to simulated cards.
    auto addSim = [&source](CLI::App& command) {
        CLI::Option* sim =
            command
                .add_option("--sim", source.simImages,
                            "Use a simulated card holding this card image file instead of the "
                            "machine's cards (the header report's 64 bytes, then two bytes per "
                            "reading); give it twice for two cards")
                ->type_name("CARD_IMAGE");
        command
            .add_option("--pace", source.pace,
                        "How fast a simulated card sends: fast, usb-fs (one report per "
                        "millisecond) or stall-after:N (N reading reports, then nothing)")
            ->type_name("PACE")
            ->needs(sim);
    };

    CLI::App* list = app.add_subcommand(
        "list",
        "The logger cards on this machine: device node, PID, number of readings, and "
        "whether this user may open them");
    addSim(*list);

    CLI::App* download =
        app.add_subcommand("download",
                           "Downloads one card, keeps its record, prints a summary and, last, "
                           "'record: PATH'");
    // Parsing fills only the card and review fields. The unit, time base and CSV file are
    // converted and set after parsing, where a bad value can be reported as a usage error.
    DownloadOptions downloadOptions;
    std::string downloadUnit = "C";
    std::string downloadCsv;
    download->add_option("--card", downloadOptions.card, "The card's device node (/dev/hidrawN)")
        ->type_name("NODE");
    addSim(*download);
    download
        ->add_option("--csv", downloadCsv,
                     "Also write the readings as CSV to FILE, or - for "
                     "standard output (the summary then goes to "
                     "standard error)")
        ->type_name("FILE|-");
    AddUnitOption(*download, downloadUnit, "The unit of the download (default C)");
    TimeBaseOption downloadTz;
    AddTimeBaseOption(*download, downloadTz);
    AddReviewOptions(*download, downloadOptions.review);

    CLI::App* show = app.add_subcommand("show", "A kept record's summary, with a limit analysis");
    std::string showPath, showUnit;
    std::optional<std::pair<double, double>> limits;
    bool json = false;
    bool failOnExcursion = false;
    show->add_option("RECORD", showPath, "The record file (.halvik)")->required();
    AddUnitOption(*show, showUnit, "Show the readings in this unit (default: the record's)");
    // The option is kept so that --fail-on-excursion can require it. Without limits there would be
    // no excursions to fail on.
    CLI::Option* limitsOption =
        AddLimitsOption(*show, limits,
                        "The allowed range, both ends included, in the shown unit: time in "
                        "range, above and below, and every excursion");
    show->add_flag("--json", json, "One JSON object on standard output");
    show->add_flag("--fail-on-excursion", failOnExcursion,
                   "Exit status 1 when a reading is outside the limits")
        ->needs(limitsOption);
    TimeBaseOption showTz;
    AddTimeBaseOption(*show, showTz);
    ReviewRequest showReview;
    AddReviewOptions(*show, showReview);

    CLI::App* exportCommand = app.add_subcommand("export", "A kept record's readings as CSV");
    std::string exportPath, exportCsv;
    exportCommand->add_option("RECORD", exportPath, "The record file (.halvik)")->required();
    exportCommand->add_option("--csv", exportCsv, "The CSV file to write, or - for standard output")
        ->type_name("FILE|-")
        ->required();
    TimeBaseOption exportTz;
    AddTimeBaseOption(*exportCommand, exportTz);

    CLI::App* verify = app.add_subcommand(
        "verify",
        "Checks records and their journals: one line per file and journal, 'ok' or what is "
        "wrong; exit status 0 when all are intact");
    std::vector<std::string> verifyPaths;
    verify->add_option("RECORD", verifyPaths, "Record files (.halvik)")->required();

    CLI::App* report = app.add_subcommand(
        "report",
        "A kept record's PDF reports: its Data Report and Chart Print as the window writes them "
        "(--data, --chart), or the record report with its review (--full); drawn offscreen, no "
        "display needed");
    std::string reportPath, reportData, reportChart, reportUnit;
    report->add_option("RECORD", reportPath, "The record file (.halvik)")->required();
    report->add_option("--data", reportData, "The Data Report's PDF file to write")
        ->type_name("FILE.pdf");
    report->add_option("--chart", reportChart, "The Chart Print's PDF file to write")
        ->type_name("FILE.pdf");
    AddUnitOption(*report, reportUnit, "The reports' unit (default: the record's)");
    FullReportRequest fullReport;
    AddFullReportOptions(*report, fullReport);

    bool profilesJson = false;
    CLI::App* profiles = AddProfilesCommand(app, profilesJson);
    RecordsOptions recordsOptions;
    CLI::App* records = AddRecordsCommand(app, recordsOptions);
    JournalOptions journalOptions;
    const JournalCommands journalCommands = AddJournalCommands(app, journalOptions);
    SiteOptions siteOptions;
    CLI::App* site = AddSiteCommand(app, siteOptions);

    try {
        // CLI11's parse errors get their own exit status from ParseErrorStatus. A UsageError
        // thrown by CheckCommandLine or a validator gives status 2 with a pointer to --help.
        CheckCommandLine(app, argc, argv);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return ParseErrorStatus(app, e);
    } catch (const UsageError& e) {
        Problem(e.what());
        std::fputs("Run with --help for more information.\n", stderr);
        return 2;
    }

    try {
        // Journal commands are several subcommands, so JournalCommands::Chosen() stands in for a
        // single flag test.
        if (*list)
            return ListCards(source);
        if (*records)
            return RunRecords(recordsOptions);
        if (journalCommands.Chosen())
            return RunJournalCommand(journalCommands, journalOptions);
        if (*site)
            return RunSite(siteOptions);
        if (*download) {
            downloadOptions.unit = UnitOf(downloadUnit);
            downloadOptions.timeBase = CallTimeBase(downloadTz);
            // download has no input record, so an empty record name is passed and only the --csv
            // name is checked.
            CheckOutputNames({}, {{"--csv", downloadCsv}});
            if (!downloadCsv.empty())
                downloadOptions.csv = downloadCsv;
            return DownloadCard(source, downloadOptions);
        }
        if (*show)
            return Show(showPath, showUnit, limits, json, failOnExcursion, CallTimeBase(showTz),
                        showReview);
        if (*profiles)
            return ListProfilesCommand(profilesJson);
        if (*exportCommand) {
            CheckOutputNames(exportPath, {{"--csv", exportCsv}});
            return Export(exportPath, exportCsv, CallTimeBase(exportTz));
        }
        if (*verify)
            return Verify(verifyPaths);
        if (*report) {
            // report with no output file would do nothing, so it is refused as a usage error.
            if (reportData.empty() && reportChart.empty() && fullReport.file.empty())
                throw UsageError(
                    "report: name --data FILE.pdf, --chart FILE.pdf or --full FILE.pdf");
            const std::vector<OutputName> outputs = {
                {"--data", reportData}, {"--chart", reportChart}, {"--full", fullReport.file}};
            CheckOutputNames(reportPath, outputs);
            CheckOutputFolders(outputs);
            // The full report is written first. Its status is combined with the page reports' by
            // max(), so a full report giving 1 and page reports giving 0 yields 1.
            const int full =
                fullReport.file.empty() ? 0 : WriteFullReport(reportPath, reportUnit, fullReport);
            if (reportData.empty() && reportChart.empty())
                return full;
            return std::max(full,
                            WritePageReports(reportPath, reportData, reportChart, reportUnit));
        }
    } catch (const UsageError& e) {
        Problem(e.what());
        std::fputs("Run with --help for more information.\n", stderr);
        return 2;
    } catch (const std::exception& e) {
        Problem(e.what());
        return 2;
    }
    // Reached only when no branch above returned.
    return 2;
}

int main(int argc, char** argv) {
    return CheckedExit(Main(argc, argv));
}

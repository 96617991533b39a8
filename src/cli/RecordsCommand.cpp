// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RecordsCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/NameJson.h"
#include "cli/Output.h"
#include "journal/JournalActions.h"
#include "library/RecordsIndex.h"
#include "logger/DecimalText.h"
#include "records/Record.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"

namespace halvik::cli {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// "YYYY-MM-DD" (the whole day: its first second for --since, its last for --until) or
// "YYYY-MM-DDTHH:MM[:SS]Z", in UTC.
std::int64_t ParseDate(const std::string& text, const char* option, bool endOfDay) {
    // refuse builds the UsageError without throwing it, so each check below writes `throw
    // refuse()`; the message names the option and quotes the text through EscapedExcerpt.
    auto refuse = [&] {
        return UsageError(std::string(option) + ": '" + EscapedExcerpt(text) +
                          "' is not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MMZ, in UTC)");
    };
    // Reads exactly `count` decimal digits starting at `at`, and throws when the text ends first
    // or any of them is not 0 to 9, so a sign, a space or a one-digit month is refused. For
    // "2026-01-12", digits(5, 2) gives 1.
    auto digits = [&](std::size_t at, std::size_t count) {
        if (at + count > text.size())
            throw refuse();
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                throw refuse();
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto expect = [&](std::size_t at, char c) {
        if (at >= text.size() || text[at] != c)
            throw refuse();
    };
    // The fields sit at fixed places: the year at 0 to 3, the month at 5 and 6, the day at 8 and
    // 9, with '-' at 4 and 7.
    const int y = digits(0, 4);
    expect(4, '-');
    const int m = digits(5, 2);
    expect(7, '-');
    const int d = digits(8, 2);
    const year_month_day date{year(y), month(static_cast<unsigned>(m)),
                              day(static_cast<unsigned>(d))};
    // digits alone accepts any two digits, so this refuses month 13, day 00 or "2026-02-30".
    if (!date.ok())
        throw refuse();
    // With `endOfDay`, 86399 seconds is 23:59:59, so an --until day keeps every reading of that
    // day. Any time given in the text replaces it below.
    seconds timeOfDay{endOfDay ? 86399 : 0};
    // Any length other than 10 must carry a time. "…T08:00Z" is 17 characters and "…T08:00:30Z" is
    // 20; other lengths fail at an expect or at the length check below.
    if (text.size() != 10) {
        expect(10, 'T');
        const int hour = digits(11, 2);
        expect(13, ':');
        const int minute = digits(14, 2);
        int second = 0;
        std::size_t end = 16;
        if (text.size() == 20) {
            expect(16, ':');
            second = digits(17, 2);
            end = 19;
        }
        expect(end, 'Z');
        // Ranges are checked only after the shape: 24:00 and a 60th second are refused, and so is
        // anything after the 'Z'.
        if (text.size() != end + 1 || hour > 23 || minute > 59 || second > 59)
            throw refuse();
        timeOfDay = hours(hour) + minutes(minute) + seconds(second);
    }
    // sys_days counts days from 1970-01-01, so "1970-01-02" with `endOfDay` gives 86400 + 86399 =
    // 172799 seconds.
    return (sys_seconds(sys_days(date)) + timeOfDay).time_since_epoch().count();
}

// Always UTC, whatever time base the call uses; it is used for the download time, while reading
// times go through the call's base.
std::string TimeText(const std::optional<std::int64_t>& time) {
    if (!time)
        return "unknown";
    return UtcTimeText(sys_seconds{seconds{*time}});
}

// A reading's time in the time base of the call: UTC as the records keep it ("...Z"), or the
// zone's time with its offset.
std::string ShownTimeText(const TimeBase& base, const std::optional<std::int64_t>& time) {
    if (!time)
        return "unknown";
    return IsoTimeText(base, sys_seconds{seconds{*time}});
}

// A missing time becomes JSON null here, where the text listing says "unknown".
nlohmann::ordered_json TimeJson(const TimeBase& base, const std::optional<std::int64_t>& time) {
    if (!time)
        return nullptr;
    return ShownTimeText(base, time);
}

// A missing statistic is null in JSON.
nlohmann::ordered_json NumberJson(const std::optional<double>& value) {
    if (!value)
        return nullptr;
    return *value;
}

// A missing verdict or profile name is null in JSON.
nlohmann::ordered_json TextJson(const std::optional<std::string>& text) {
    if (!text)
        return nullptr;
    return *text;
}

// ordered_json keeps insertion order, so the keys appear in the order written here. A record with
// a problem gets only "file", "name" and "error".
nlohmann::ordered_json RecordJson(const fs::path& folder, const RecordFacts& r,
                                  const TimeBase& base) {
    nlohmann::ordered_json object;
    PutFileName(object, "file", (folder / r.name).string());
    PutFileName(object, "name", r.name);
    if (!r.problem.empty()) {
        object["error"] = r.problem;
        return object;
    }
    object["pid"] = r.pid;
    object["first_reading"] = TimeJson(base, r.firstReading);
    object["last_reading"] = TimeJson(base, r.lastReading);
    object["announced"] = r.announced;
    object["count"] = r.count;
    object["complete"] = r.complete;
    object["intact"] = r.intact;
    object["downloaded_utc"] = TimeText(r.downloadedAt);
    object["host"] = r.host;
    object["unit"] = r.unit == TemperatureUnit::Fahrenheit ? "F" : "C";
    object["maximum"] = NumberJson(r.maximum);
    object["minimum"] = NumberJson(r.minimum);
    object["mkt"] = NumberJson(r.mkt);
    object["verdict"] = TextJson(r.verdict);
    object["profile"] = TextJson(r.profile);
    // A record without a journal is listed as it always was.
    if (r.journalEntries > 0 || r.journalLongest > 0 || !r.journalFault.empty()) {
        object["journal_entries"] = r.journalEntries;
        object["journal_head"] = r.journalHead;
        object["journal_longest"] = r.journalLongest;
        object["journal_fault"] = r.journalFault;
    }
    return object;
}

// One decimal and the unit, or "n/a" when the record has no such statistic.
std::string Statistic(const std::optional<double>& value, TemperatureUnit unit) {
    if (!value)
        return "n/a";
    return FixedDecimalText(*value, 1) + " " + UnitText(unit);
}

// "2026-01-12 08:00" of "2026-01-12T08:00:00Z" (or of "2026-01-12T09:00:00+01:00").
std::string ShortTime(const TimeBase& base, const std::optional<std::int64_t>& time) {
    if (!time)
        return "unknown";
    const std::string iso = ShownTimeText(base, time);
    // Takes the date (characters 0 to 9) and HH:MM (characters 11 to 15) of the ISO text, dropping
    // the seconds and any offset.
    return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

// The columns of a listing; the degree sign takes two bytes and one column.
std::string Columns(const std::string& first, const std::string& last, const std::string& pid,
                    const std::string& count, const std::string& maximum,
                    const std::string& minimum, const std::string& mkt,
                    const std::string& verdict) {
    // printf pads by bytes, so a value holding the two-byte degree sign gets one extra byte of
    // width. "7.3 °C" is 7 bytes but 6 columns, and with width 11 it lines up with a width-10
    // "n/a".
    auto wide = [](const std::string& text) { return text.find("°") != std::string::npos; };
    // snprintf cuts a line longer than the 511 bytes of this buffer. The file name is appended
    // after the columns, so its length does not count here.
    char line[512];
    std::snprintf(line, sizeof line, "%-16s  %-16s  %-15s  %8s  %*s  %*s  %*s  %-7s  ",
                  first.c_str(), last.c_str(), pid.c_str(), count.c_str(), wide(maximum) ? 11 : 10,
                  maximum.c_str(), wide(minimum) ? 11 : 10, minimum.c_str(), wide(mkt) ? 11 : 10,
                  mkt.c_str(), verdict.c_str());
    return line;
}

std::string RecordLine(const fs::path& folder, const RecordFacts& r, const TimeBase& base) {
    // The problem text names the file itself, so no columns are printed for an unreadable record.
    if (!r.problem.empty())
        return r.problem + "\n";  // names the file
    std::string text =
        Columns(ShortTime(base, r.firstReading), ShortTime(base, r.lastReading), r.pid,
                std::to_string(r.count), Statistic(r.maximum, r.unit), Statistic(r.minimum, r.unit),
                Statistic(r.mkt, r.unit), r.verdict ? *r.verdict : "-") +
        EscapedName((folder / r.name).string());
    // The count shown in the columns is what was kept; the note adds how many the header
    // announced.
    if (!r.complete)
        text += "  (incomplete: " + std::to_string(r.count) + " of " + std::to_string(r.announced) +
                " readings)";
    if (!r.intact)
        text += "  (changed after download)";
    if (!r.journalFault.empty())
        text += "  (journal: " + r.journalFault + ")";
    return text + "\n";
}

// Reports every index note, the reason the index is held only in memory, and why it was rebuilt.
// "as asked" is left out because that rebuild was requested.
void SayRebuilt(const RecordsIndex& index, const IndexUpdate& update) {
    for (const std::string& note : index.Notes())
        Problem("the records index: " + note + ".");
    if (!index.InMemoryReason().empty())
        Problem(index.InMemoryReason());
    if (!update.rebuilt.empty() && update.rebuilt != "as asked")
        Problem("the records index was built again: " + update.rebuilt + ".");
}

// Counts unreadable and changed records separately. An unreadable one prints its own problem line,
// and a changed one is named with its full path.
int Verify(RecordsIndex& index) {
    // Every file read again, its digest computed afresh: not the index's memory of it.
    SayRebuilt(index, index.Reindex());
    int checked = 0, changed = 0, unreadable = 0;
    std::string text;
    for (const RecordFacts& r : index.List()) {
        ++checked;
        if (!r.problem.empty()) {
            ++unreadable;
            text += r.problem + "\n";
        } else if (!r.intact) {
            ++changed;
            text += EscapedName((index.Folder() / r.name).string()) + ": changed after download\n";
        }
    }
    // "1 record" or "N records", then the folder and either "all intact" or both counts.
    text += std::to_string(checked) + (checked == 1 ? " record" : " records") + " checked in " +
            EscapedName(index.Folder().string()) + ": ";
    if (changed == 0 && unreadable == 0)
        text += "all intact\n";
    else
        text += std::to_string(changed) + " changed after download, " + std::to_string(unreadable) +
                " cannot be read\n";
    WriteStdout(text);
    // Exit status 1 when any record was changed or could not be read.
    return changed + unreadable > 0 ? 1 : 0;
}

// True when the record is closed: its review under its card's profile fully acknowledged and
// approved in an intact journal. A record that cannot be read, or whose profile cannot, is not.
bool IsClosed(const fs::path& folder, const RecordFacts& r) {
    // A record that cannot be read, or that changed after its download, is never closed, and its
    // file is not opened for a stage.
    if (!r.problem.empty() || !r.intact)
        return false;
    try {
        return RecordFileStage(folder / r.name, r.profile, ProfileFolderPath()) ==
               ReviewStage::Closed;
    } catch (const std::exception&) {
        // Any failure while reading the record, its journal or its profile counts as not closed,
        // so --open keeps such a record listed.
        return false;
    }
}

}  // namespace

// RecordDate, RecordFactsJson and RecordFactsLine expose the helpers from the unnamed namespace
// for the other listings, unchanged.
std::int64_t RecordDate(const std::string& text, const char* option, bool endOfDay) {
    return ParseDate(text, option, endOfDay);
}

nlohmann::ordered_json RecordFactsJson(const std::filesystem::path& folder, const RecordFacts& r,
                                       const TimeBase& base) {
    return RecordJson(folder, r, base);
}

// Uses the same Columns as each row, so the headings line up. None of the headings holds a degree
// sign, so each numeric column is 10 wide here.
std::string RecordColumnsHeader() {
    return Columns("FIRST READING", "LAST READING", "PID", "READINGS", "MAXIMUM", "MINIMUM", "MKT",
                   "VERDICT") +
           "FILE\n";
}

std::string RecordFactsLine(const std::filesystem::path& folder, const RecordFacts& r,
                            const TimeBase& base) {
    return RecordLine(folder, r, base);
}

// Declares the options and how they conflict; RunRecords later reads the filled RecordsOptions.
CLI::App* AddRecordsCommand(CLI::App& app, RecordsOptions& o) {
    CLI::App* records = app.add_subcommand(
        "records",
        "The kept records, newest reading first, through an index of the records folder (kept "
        "in $XDG_CACHE_HOME/halvik); records that cannot be read are listed with the reason");
    // The order here matters: filters[3] is --alarm and filters[4] is --ok, which the next line
    // relies on.
    std::vector<CLI::Option*> filters = {
        records->add_option("--pid", o.pid, "Only this card's records")->type_name("PID"),
        records
            ->add_option("--since", o.since,
                         "Only records with a reading at or after DATE (UTC; a day means its "
                         "first minute)")
            ->type_name("DATE"),
        records
            ->add_option("--until", o.until,
                         "Only records with a reading at or before DATE (UTC; a day means its "
                         "last minute)")
            ->type_name("DATE"),
        records->add_flag("--alarm", o.alarm,
                          "Only records whose review under their card's profile gave ALARM"),
        records->add_flag("--ok", o.ok, "Only records whose review gave OK"),
        records->add_flag("--incomplete", o.incomplete, "Only downloads that stopped early"),
        records->add_flag("--changed", o.changed, "Only records changed after their download"),
        records->add_flag("--json", o.json, "One JSON array on standard output"),
        records->add_flag("--open", o.open,
                          "Only records that are not closed: an excursion or triggered rule not "
                          "yet acknowledged, no approved sign-off, or a journal that fails its "
                          "check"),
    };
    // Only one verdict can be asked for at a time.
    filters[3]->excludes(filters[4]);
    CLI::Option* verify = records->add_flag(
        "--verify", o.verify,
        "Read every record again and check its digest; exit status 1 when any was changed after "
        "its download or cannot be read, naming them");
    CLI::Option* reindex = records->add_flag(
        "--reindex", o.reindex, "Build the index of the records folder again from its files");
    AddTimeBaseOption(*records, o.tz);
    filters.push_back(o.tz.option);
    // --verify reads every record, so it refuses every filter, --json, --open and the time-zone
    // option (added just above), and it also refuses --reindex.
    for (CLI::Option* filter : filters)
        verify->excludes(filter);
    verify->excludes(reindex);
    return records;
}

int RunRecords(const RecordsOptions& o) {
    RecordFilter filter;
    if (!o.pid.empty()) {
        // Only the two PID forms in the message are accepted. The filter keeps the text as given.
        if (!CardPidInName(o.pid))
            throw UsageError("--pid '" + EscapedExcerpt(o.pid) +
                             "' is not a card's PID: give its five numbers as the window shows "
                             "them ('1 2 3 4 5') or the ten hexadecimal digits of its records' "
                             "names (0102030405)");
        filter.pid = o.pid;
    }
    if (!o.since.empty())
        filter.since = ParseDate(o.since, "--since", false);
    if (!o.until.empty())
        filter.until = ParseDate(o.until, "--until", true);
    // An equal --since and --until is allowed. The same day given to both still spans 86399
    // seconds, because --until takes that day's last second.
    if (filter.since && filter.until && *filter.since > *filter.until)
        throw UsageError("--since " + o.since + " is after --until " + o.until);
    // Both cannot be set, since the options exclude each other, so at most one verdict filter
    // applies.
    if (o.alarm)
        filter.verdict = "ALARM";
    if (o.ok)
        filter.verdict = "OK";
    filter.incompleteOnly = o.incomplete;
    filter.changedOnly = o.changed;

    // Only a listing shows times: --verify never needs the zone (nor fails on a bad HALVIK_TZ).
    const TimeBase base = o.verify ? TimeBase() : CallTimeBase(o.tz);
    const fs::path folder = RecordFolderPath();
    RecordsIndex index(RecordsIndexPath(), folder, ProfileFolderPath());
    std::error_code error;
    // Only a folder that is surely absent counts as empty. If exists itself fails, noFolder stays
    // false, so the index is still asked about the folder.
    const bool noFolder = !fs::exists(folder, error) && !error;  // nothing kept yet
    if (o.verify) {
        if (noFolder) {
            // With no folder there is nothing to check, and the run reports zero records and
            // succeeds.
            WriteStdout("0 records checked in " + folder.string() + ": all intact\n");
            return 0;
        }
        return Verify(index);
    }
    // The index is brought up to date before listing: built again from the files with --reindex,
    // otherwise updated. With no folder it is left untouched.
    if (!noFolder)
        SayRebuilt(index, o.reindex ? index.Reindex() : index.Update());
    std::vector<RecordFacts> records = index.List(filter);
    // Whether a record is closed depends on its journal and profile files, so --open is applied
    // after the index's own filters, by reading each remaining record.
    if (o.open)
        std::erase_if(records, [&folder](const RecordFacts& r) { return IsClosed(folder, r); });
    if (o.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const RecordFacts& r : records)
            array.push_back(RecordJson(folder, r, base));
        // replace swaps any invalid UTF-8 in a string for a replacement character instead of
        // letting dump throw.
        WriteStdout(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return 0;
    }
    std::string text;
    // The zone line appears only when times are not shown in the card's clock. Its name is taken
    // at the first listed record's last reading, or at time 0 when that is unknown.
    if (!records.empty() && !base.IsCardClock())
        text = "Times in " +
               TimeBaseName(base, sys_seconds{seconds{records.front().lastReading.value_or(0)}}) +
               "\n";
    // An empty listing prints nothing at all, not even the header.
    if (!records.empty())
        text += RecordColumnsHeader();
    for (const RecordFacts& r : records)
        text += RecordLine(folder, r, base);
    WriteStdout(text);
    return 0;
}

}  // namespace halvik::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/SiteCommands.h"

#include <nlohmann/json.hpp>

#include "cli/Output.h"
#include "cli/RecordsCommand.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SiteConfig.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SiteQuery.h"
#include "sitestore/SiteSchema.h"

namespace halvik::cli {

namespace {

// Reads site.toml from SiteConfigPath(). An empty result from LoadSiteConfig is reported as a
// missing file and turned into a runtime_error, which Main reports with exit status 2.
SiteConfig ConfiguredSite() {
    const std::filesystem::path path = SiteConfigPath();
    if (auto config = LoadSiteConfig(path))
        return *config;
    throw std::runtime_error("no site store is configured: " + path.string() +
                             " does not exist (see \"Running a site store\" in the README)");
}

// Without --database, the connection string and one extra site both come from site.toml, so the
// configured site is added on top of any --add-site names. With --database, only the --add-site
// names are used.
int Init(const SiteOptions& o) {
    std::string database = o.database;
    std::vector<std::string> sites = o.addSites;
    if (database.empty()) {
        const SiteConfig config = ConfiguredSite();
        database = config.database;
        sites.push_back(config.site);
    }
    // The connection string and every site name are checked before any connection is opened. A bad
    // name therefore fails with a usage error before the schema is made or upgraded.
    const std::string problem = DatabaseProblem(database);
    if (!problem.empty())
        throw UsageError("--database: " + problem);
    for (const std::string& site : sites) {
        const std::string why = SiteNameProblem(site);
        if (!why.empty())
            throw UsageError("--add-site '" + site + "': " + why);
    }
    PgConnection connection(database);
    const SchemaChange change = InitSiteStore(connection);
    std::string text = "site store: schema version " + std::to_string(change.to);
    // The schema versions choose the wording. From 0 to 3 prints "(made)", from 2 to 3 prints
    // "(upgraded from 2)", and from 3 to 3 prints "(already current)".
    if (change.from == 0)
        text += " (made)\n";
    else if (change.from < change.to)
        text += " (upgraded from " + std::to_string(change.from) + ")\n";
    else
        text += " (already current)\n";
    // Sites are added only after InitSiteStore has made or upgraded the schema. Each added site
    // gets one line naming the role its computers log in as.
    for (const std::string& site : sites) {
        AddSite(connection, site);
        text +=
            "site " + site + ": its computers log in as members of " + SiteRoleName(site) + "\n";
    }
    WriteStdout(text);
    return 0;
}

// The published list is built before connecting because the catch below needs it to count the
// records still waiting. Exit status is 1 when any record could not be published or any journal
// problem was met, even though the others were published.
int Sync() {
    const SiteConfig config = ConfiguredSite();
    const std::filesystem::path folder = RecordFolderPath();
    PublishedList list(SitePublishedListPath(), config, folder);
    try {
        PgConnection connection(config.database);
        CheckSiteSchema(connection);
        const PublishRun run =
            PublishWaiting(connection, config, folder, list, ProfileFolderPath());
        // Problems are reported on standard error before the summary line, and the run goes on to
        // print the counts.
        for (const std::string& problem : run.notPublishable)
            Problem(problem);
        for (const std::string& problem : run.journalProblems)
            Problem(problem);
        std::string text = "site " + config.site + ": " + std::to_string(run.added) +
                           " published, " + std::to_string(run.alreadyThere) + " already there, " +
                           std::to_string(run.waiting) + " waiting\n";
        // The journal line appears only when at least one journal entry was published, fetched or
        // rewritten. A run with no journal activity prints just the site line.
        if (run.entriesPublished + run.entriesFetched + run.entriesRewritten > 0)
            text += "journal entries: " + std::to_string(run.entriesPublished) + " published, " +
                    std::to_string(run.entriesFetched) + " fetched from the store, " +
                    std::to_string(run.entriesRewritten) +
                    " written again on top of entries made elsewhere\n";
        WriteStdout(text);
        // For example, 3 added with one unpublishable record prints the counts and returns 1.
        return run.notPublishable.empty() && run.journalProblems.empty() ? 0 : 1;
    } catch (const SiteError& e) {
        // The list is read again before counting, so the waiting count follows the list as it
        // stands after the failed run, not as it was first loaded. The message then ends with,
        // say, "(1 record waits in the records folder)".
        list.Reload();
        const std::size_t waiting = WaitingRecords(folder, list).size();
        throw std::runtime_error(std::string(e.what()) + " (" + std::to_string(waiting) +
                                 (waiting == 1 ? " record waits" : " records wait") +
                                 " in the records folder)");
    }
}

// Every option is checked before site.toml is loaded or the store contacted. The last argument of
// RecordDate selects the day's first or last minute, as the --since and --until help describes.
int Records(const SiteOptions& o) {
    SiteRecordFilter filter;
    RecordFilter& r = filter.records;
    if (!o.pid.empty())
        r.pid = o.pid;
    if (!o.since.empty())
        r.since = RecordDate(o.since, "--since", false);
    if (!o.until.empty())
        r.until = RecordDate(o.until, "--until", true);
    // A range whose start is after its end is refused as a usage error instead of simply returning
    // no rows.
    if (r.since && r.until && *r.since > *r.until)
        throw UsageError("--since " + o.since + " is after --until " + o.until);
    // CLI11 makes --alarm and --ok exclusive, so at most one of these sets the verdict filter.
    if (o.alarm)
        r.verdict = "ALARM";
    if (o.ok)
        r.verdict = "OK";
    r.incompleteOnly = o.incomplete;
    if (!o.site.empty()) {
        const std::string why = SiteNameProblem(o.site);
        if (!why.empty())
            throw UsageError("--site '" + o.site + "': " + why);
        filter.site = o.site;
    }
    filter.openOnly = o.open;
    const TimeBase base = CallTimeBase(o.tz);
    const SiteConfig config = ConfiguredSite();
    PgConnection connection(config.database);
    CheckSiteSchema(connection);
    const std::vector<SiteRecord> records = ListSiteRecords(connection, filter);
    if (o.json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const SiteRecord& s : records) {
            // Each object starts with the same record facts that the records command writes, then
            // adds the store's own fields. Those are the site, the digest, the journal entry
            // count, the open targets and whether the record is closed.
            nlohmann::ordered_json object = RecordFactsJson(s.site, s.facts, base);
            object["site"] = s.site;
            object["digest"] = s.digest;
            object["journal_entries"] = s.journalEntries;
            object["open_targets"] = s.openTargets;
            object["closed"] = s.closed;
            array.push_back(std::move(object));
        }
        // dump(-1) writes one compact line. The replace handler substitutes invalid UTF-8 in
        // stored texts with U+FFFD instead of throwing.
        WriteStdout(array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return 0;
    }
    std::string text;
    // The header is written only when there is at least one row, so an empty result prints nothing
    // and still returns 0.
    if (!records.empty())
        text = RecordColumnsHeader();
    for (const SiteRecord& s : records)
        text += RecordFactsLine(s.site, s.facts, base);
    WriteStdout(text);
    return 0;
}

}  // namespace

// require_subcommand(1) means exactly one of init, sync or records is chosen. RunSite relies on
// this when it falls through to Records.
CLI::App* AddSiteCommand(CLI::App& app, SiteOptions& o) {
    CLI::App* site = app.add_subcommand(
        "site",
        "The site store: every computer's records in one PostgreSQL database (configured in "
        "$XDG_CONFIG_HOME/halvik/site.toml)");
    site->require_subcommand(1);
    o.init = site->add_subcommand(
        "init",
        "Makes the site store's roles and tables in the database, or upgrades them; run by the "
        "database's administrator");
    o.init
        ->add_option("--database", o.database,
                     "A libpq connection string or service (default: site.toml's)")
        ->type_name("CONNINFO");
    o.init->add_option("--add-site", o.addSites, "Also add this site and its role")
        ->type_name("NAME");
    o.sync = site->add_subcommand(
        "sync", "Publishes the records that wait in the records folder to the site store");
    o.records = site->add_subcommand(
        "records", "The site store's records this computer's login may see, newest reading first");
    CLI::App* r = o.records;
    r->add_option("--pid", o.pid, "Only this card's records")->type_name("PID");
    r->add_option("--since", o.since,
                  "Only records with a reading at or after DATE (UTC; a day means its first "
                  "minute)")
        ->type_name("DATE");
    r->add_option("--until", o.until,
                  "Only records with a reading at or before DATE (UTC; a day means its last "
                  "minute)")
        ->type_name("DATE");
    CLI::Option* alarm = r->add_flag("--alarm", o.alarm,
                                     "Only records whose review under their card's profile "
                                     "gave ALARM");
    // excludes() makes CLI11 reject --alarm and --ok together at parse time.
    alarm->excludes(r->add_flag("--ok", o.ok, "Only records whose review gave OK"));
    r->add_flag("--incomplete", o.incomplete, "Only downloads that stopped early");
    r->add_option("--site", o.site, "Only this site's records")->type_name("NAME");
    r->add_flag("--open", o.open,
                "Only records that are not closed: an excursion or triggered rule not yet "
                "acknowledged in the store's journal, or no approved sign-off");
    r->add_flag("--json", o.json, "One JSON array on standard output");
    AddTimeBaseOption(*r, o.tz);
    return site;
}

// When neither init nor sync was chosen, the require_subcommand(1) rule means records was, so
// Records needs no test of its own.
int RunSite(const SiteOptions& o) {
    if (*o.init)
        return Init(o);
    if (*o.sync)
        return Sync();
    return Records(o);
}

}  // namespace halvik::cli

// SPDX-License-Identifier: GPL-3.0-or-later
// The site store on a throwaway PostgreSQL server (Unix socket, fsync off: the server's own
// speed, not the disk's): publishing 10,000 records into an empty store; over 100,000 records
// of 50 computers and 20 sites, the quality role's "open excursions across all sites" and
// "one card, one year"; and what a publish costs the thread that kept the download (a nudge of
// the publisher's thread: the network is that thread's).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ThrowawayPostgres.h"
#include "library/RecordsIndex.h"
#include "logger/Header.h"
#include "records/RecordStore.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SitePublisher.h"
#include "sitestore/SiteQuery.h"
#include "sitestore/SiteSchema.h"

namespace {

namespace fs = std::filesystem;
using namespace halvik;

// Started in main before any benchmark runs and reset after them all; every benchmark takes its
// connection strings from it, so none may run without main's setup.
std::unique_ptr<halvik::testing::ThrowawayPostgres> server;
// The folder made by mkdtemp in main; it holds the record folders and published lists of the runs
// and is removed at exit.
fs::path root;

// n is written into header bytes 2 to 4 as base-256 digits (n = 300 gives 0, 1, 44), so every n
// below 16,777,216 yields a distinct header and so distinct file names. The first reading falls 7
// minutes later for each n: n = 300 is 2,100 minutes, or 35 hours, so hour 11, minute 0 of the
// second day, and that day goes into bytes 8 to 10. count goes high byte then low (1680 gives 6,
// 144), and each reading adds two bytes.
Record Generated(int n, int count) {
    using namespace std::chrono;
    Record record;
    record.header.assign(64, 0);
    record.header[2] = static_cast<std::uint8_t>(n / 65536 % 256);
    record.header[3] = static_cast<std::uint8_t>(n / 256 % 256);
    record.header[4] = static_cast<std::uint8_t>(n % 256);
    const sys_seconds first = sys_days(2025y / January / 1) + minutes(n * 7);
    const year_month_day date{floor<days>(first)};
    const hh_mm_ss time{first - floor<days>(first)};
    record.header[5] = static_cast<std::uint8_t>(time.hours().count());
    record.header[6] = static_cast<std::uint8_t>(time.minutes().count());
    record.header[8] = static_cast<std::uint8_t>(unsigned(date.day()));
    record.header[9] = static_cast<std::uint8_t>(unsigned(date.month()));
    record.header[10] = static_cast<std::uint8_t>(int(date.year()) - 2000);
    record.header[19] = static_cast<std::uint8_t>(count >> 8);
    record.header[20] = static_cast<std::uint8_t>(count & 0xFF);
    for (int q = 0; q < count; ++q) {
        record.readings.push_back(static_cast<std::uint8_t>(0x80 + (q + n) % 3));
        record.readings.push_back(static_cast<std::uint8_t>((q * 7 + n) % 128));
    }
    // Downloaded a week after the first reading; the host cycles over three names by n % 3.
    record.downloadedAt = first + hours(24 * 7);
    record.host = "pc-" + std::to_string(n % 3);
    record.programVersion = "0.1";
    record.complete = true;
    return record;
}

// Dropping first means each call starts from an empty store, even after an earlier run left one
// behind. The name is spliced into the statements as text, so it is passed as a bare identifier.
// The schema is made and the site "north" added before the name is returned.
std::string MakeDatabase(const std::string& name) {
    PgConnection admin(server->Conninfo());
    admin.Exec("DROP DATABASE IF EXISTS " + name);
    admin.Exec("CREATE DATABASE " + name);
    PgConnection store(server->Conninfo("postgres", name));
    InitSiteStore(store);
    AddSite(store, "north");
    return name;
}

// Login roles belong to the whole PostgreSQL cluster, not to one database, so the role is created
// only when pg_roles has no row of that name; later databases and iterations reuse it, and only
// the grant is repeated.
std::string Login(PgConnection& admin, const std::string& name, const std::string& role) {
    if (admin.Exec("SELECT 1 FROM pg_roles WHERE rolname = $1", {PgValue::Text(name)}).Rows() == 0)
        admin.Exec("CREATE ROLE " + name + " LOGIN");
    admin.Exec("GRANT " + role + " TO " + name);
    return name;
}

// 10,000 records of a week's readings each, published from a folder into an empty store.
void BM_Publish10000Records(benchmark::State& state) {
    // The record files are written once, outside the timed loop, and every iteration publishes the
    // same folder.
    const fs::path folder = root / "publish";
    fs::create_directories(folder);
    constexpr int kRecords = 10000;
    for (int n = 0; n < kRecords; ++n) {
        const Record record = Generated(n, 1680);
        std::ofstream(folder / RecordFileName(record), std::ios::binary) << RecordText(record);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Everything up to ResumeTiming is setup: a fresh database and grant, and a removed
        // published list, so that PublishedList starts with nothing recorded and all 10,000 files
        // are waiting. Only PublishWaiting is timed.
        const std::string database = MakeDatabase("bench_publish");
        std::string login;
        {
            PgConnection admin(server->Conninfo("postgres", database));
            login = Login(admin, "bench_north", "halvik_site_north");
        }
        const SiteConfig config{server->Conninfo(login, database), "north"};
        fs::remove(root / "publish.list");
        PublishedList list(root / "publish.list", config, folder);
        PgConnection connection(config.database);
        state.ResumeTiming();
        const PublishRun run = PublishWaiting(connection, config, folder, list, std::nullopt);
        // A count short of 10,000 marks the run as failed rather than reporting a rate for a
        // partial publish.
        if (run.added != kRecords)
            state.SkipWithError("not every record was published");
    }
    // An iteration-invariant rate is multiplied by the iterations and divided by the elapsed time,
    // so with one iteration this is 10,000 over the seconds PublishWaiting took.
    state.counters["records/s"] =
        benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
}
// Real time, because much of the work runs in the server process, which this thread's CPU time
// would not count.
BENCHMARK(BM_Publish10000Records)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100,000 records of 50 computers at 20 sites over two years, one in 20 an ALARM with an
// excursion and a triggered rule; of those, half closed (both acknowledged and an approved
// sign-off), a quarter with only the excursion acknowledged, a quarter untouched. Made by SQL
// (the rows' facts matter here, not their bytes).
std::string ScaleDatabase() {
    // Built once per process on the first call and reused by both query benchmarks; an empty name
    // means not built yet.
    static std::string database;
    if (!database.empty())
        return database;
    database = MakeDatabase("bench_scale");
    PgConnection admin(server->Conninfo("postgres", database));
    // site0 to site19, the names the script below derives from n % 20.
    for (int s = 0; s < 20; ++s)
        AddSite(admin, "site" + std::to_string(s));
    // n runs from 1 to 100,000. The verdict is ALARM where n % 20 = 7, 5,000 records, each given
    // two review targets. The card id ends in n % 500 / 100 and n % 100, so "01 02 03 04 42"
    // matches n % 500 = 442, one record in 500. Entries follow the last hex digit of the digest:
    // entry 1 where it is below 'c' (12 of 16 values), entries 2 and 3 where it is below '8' (8 of
    // 16), each prev repeating the digest expression of the entry before. ANALYZE gives the
    // planner statistics before the measured queries run.
    admin.ExecScript(R"sql(
INSERT INTO halvik.records (digest, site, file_name, content, pid, first_reading, last_reading,
    announced, readings, complete, downloaded_at, host, unit, maximum, minimum, mkt, verdict,
    profile, targets_known)
SELECT encode(sha256(n::text::bytea), 'hex'), 'site' || (n % 20), 'r' || n || '.halvik',
    '\x00'::bytea, '01 02 03 ' || lpad((n % 500 / 100)::text, 2, '0') || ' ' ||
    lpad((n % 100)::text, 2, '0'),
    timestamptz '2025-01-01' + n * interval '10 minutes',
    timestamptz '2025-01-01' + n * interval '10 minutes' + interval '7 days', 1680, 1680, true,
    timestamptz '2025-01-08' + n * interval '10 minutes', 'pc-' || (n % 50), 'C', 8.1, 2.0, 5.0,
    CASE WHEN n % 20 = 7 THEN 'ALARM' ELSE 'OK' END, 'Fridge', true
FROM generate_series(1, 100000) n;
INSERT INTO halvik.review_targets (record, position, site, target, side, rule, start,
    profile_sha256)
SELECT r.digest, p.position, r.site, p.target, p.side, p.rule, '2025-06-01T08:00:00Z',
    repeat('a', 64)
FROM halvik.records r,
    (VALUES (1, 'excursion', 'above', NULL), (2, 'rule', NULL, '>8.0 for 30min'))
        AS p (position, target, side, rule)
WHERE r.verdict = 'ALARM';
INSERT INTO halvik.journal_entries (record, number, prev, digest, site, content, time_utc,
    account, full_name, host, kind, fields)
SELECT r.digest, 1, '', encode(sha256(('e1' || r.digest)::bytea), 'hex'), r.site,
    '\x00'::bytea, now(), 'qa', 'QA', 'qa-pc', 'acknowledge',
    '{"target": "excursion", "side": "above", "start": "2025-06-01T08:00:00Z",
      "profile_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}'
FROM halvik.records r WHERE r.verdict = 'ALARM' AND right(r.digest, 1) < 'c';
INSERT INTO halvik.journal_entries (record, number, prev, digest, site, content, time_utc,
    account, full_name, host, kind, fields)
SELECT r.digest, 2, encode(sha256(('e1' || r.digest)::bytea), 'hex'),
    encode(sha256(('e2' || r.digest)::bytea), 'hex'), r.site, '\x00'::bytea, now(), 'qa', 'QA',
    'qa-pc', 'acknowledge',
    '{"target": "rule", "rule": ">8.0 for 30min", "start": "2025-06-01T08:00:00Z",
      "profile_sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}'
FROM halvik.records r WHERE r.verdict = 'ALARM' AND right(r.digest, 1) < '8';
INSERT INTO halvik.journal_entries (record, number, prev, digest, site, content, time_utc,
    account, full_name, host, kind, fields)
SELECT r.digest, 3, encode(sha256(('e2' || r.digest)::bytea), 'hex'),
    encode(sha256(('e3' || r.digest)::bytea), 'hex'), r.site, '\x00'::bytea, now(), 'qa', 'QA',
    'qa-pc', 'sign-off', '{"meaning": "approved", "comment": ""}'
FROM halvik.records r WHERE r.verdict = 'ALARM' AND right(r.digest, 1) < '8';
ANALYZE;
)sql");
    // Made last, after the data, and granted halvik_quality; ListAsQuality signs in as this role.
    Login(admin, "bench_quality", "halvik_quality");
    return database;
}

// One connection, made before the loop, so each iteration times only the query. The row count of
// the last iteration is reported, which shows whether the filter matched what the data script
// made.
void ListAsQuality(benchmark::State& state, const SiteRecordFilter& filter) {
    const std::string database = ScaleDatabase();
    PgConnection quality(server->Conninfo("bench_quality", database));
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = ListSiteRecords(quality, filter).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The ALARM records not closed yet (an excursion or rule not acknowledged, or no approval).
void BM_OpenExcursionsAcrossAllSites(benchmark::State& state) {
    // By the script above, the ALARM records lacking entries 2 and 3 are those missing an
    // acknowledgement or an approval.
    SiteRecordFilter open;
    open.openOnly = true;
    open.records.verdict = "ALARM";
    ListAsQuality(state, open);
}
BENCHMARK(BM_OpenExcursionsAcrossAllSites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneCardOneYear(benchmark::State& state) {
    SiteRecordFilter card;
    card.records.pid = "01 02 03 04 42";
    // since and until are Unix seconds, bounding a year at both ends.
    card.records.since = 1735689600;  // 2025-01-01
    card.records.until = 1767225599;  // 2025-12-31 23:59:59
    ListAsQuality(state, card);
}
BENCHMARK(BM_OneCardOneYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// What keeping a download costs its thread for the site: one nudge of the publisher.
void BM_PublishCostOnTheDownloadThread(benchmark::State& state) {
    // The publisher is built once with an empty folder, so nothing is waiting; each iteration
    // times only the Nudge call on this thread.
    const fs::path folder = root / "nudge";
    fs::create_directories(folder);
    const std::string database = MakeDatabase("bench_nudge");
    std::string login;
    {
        PgConnection admin(server->Conninfo("postgres", database));
        login = Login(admin, "bench_north", "halvik_site_north");
    }
    SitePublisher publisher(SiteConfig{server->Conninfo(login, database), "north"}, folder,
                            root / "nudge.list", std::nullopt);
    for (auto _ : state)
        publisher.Nudge();
}
BENCHMARK(BM_PublishCostOnTheDownloadThread)->Unit(benchmark::kMicrosecond);

}  // namespace

// A main of its own, rather than BENCHMARK_MAIN, so that the folder and the server exist before
// any benchmark and are removed after all of them.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the six X in place, so afterwards the array holds the folder's actual name.
    char pattern[] = "/tmp/halvik-bench-site-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    root = pattern;
    server = std::make_unique<halvik::testing::ThrowawayPostgres>();
    // A server that failed to start ends the run with its problem printed and the folder removed,
    // before any benchmark runs.
    if (!server->running()) {
        std::fprintf(stderr, "bench_sitestore: %s\n", server->problem().c_str());
        fs::remove_all(root);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // The server is stopped before the folder is removed.
    server.reset();
    fs::remove_all(root);
    benchmark::Shutdown();
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The review journal: appending one entry (checking the journal first, then the temporary file,
// its sync, the no-replace rename and the folder's sync) to journals of 10 and 100 entries, the
// floor under it (the same two syncs of a bare file of an entry's size, nothing else), reading
// a journal whole, and the journals of 10,000 records of 10 entries each checked through the
// records index: the first check after they appeared, and an update when nothing changed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>  // renameat2

#include <chrono>
#include <filesystem>
#include <fstream>

#include "journal/Journal.h"
#include "journal/ReviewState.h"
#include "library/RecordsIndex.h"
#include "records/RecordStore.h"

namespace {

namespace fs = std::filesystem;
using namespace halvik;

// On the machine's disk (not a tmpfs), so that the syncs cost what they cost.
const fs::path kRoot = "/var/tmp/halvik-bench-journal";
constexpr int kRecords = 10000;
constexpr int kEntries = 10;

const Signer kSigner{"ana", "Ana Berg", "qa-pc", "0.1"};

std::chrono::sys_seconds Now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void BM_AppendEntry(benchmark::State& state) {
    const fs::path folder = kRoot / "append" / "r.journal";
    const std::string record(64, 'a');
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder.parent_path());
        for (int i = 0; i < state.range(0); ++i)
            AppendEntry(folder, record, SignOffEntry("reviewed", "setup", false), kSigner, Now);
        state.ResumeTiming();
        benchmark::DoNotOptimize(AppendEntry(
            folder, record, SignOffEntry("approved", "checked the chart", false), kSigner, Now));
    }
}
BENCHMARK(BM_AppendEntry)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(50);

// What the disk costs alone: a 700-byte file written, synced, renamed without replacing and its
// folder synced, as an entry is published; no journal, no check.
void BM_BareSyncPair(benchmark::State& state) {
    const fs::path folder = kRoot / "floor";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string text(700, 'x');
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int n = 0;
    for (auto _ : state) {
        const std::string temporary = (folder / ".t.tmp").string();
        const std::string name = (folder / std::to_string(++n)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) !=
                0 ||
            ::fsync(dir) != 0)
            state.SkipWithError("a bare publish failed");
    }
    ::close(dir);
}
BENCHMARK(BM_BareSyncPair)->Unit(benchmark::kMillisecond)->Iterations(50);

// Reading and checking a journal whole, as `verify`, a view or the first append of a process do.
void BM_CheckJournal(benchmark::State& state) {
    const fs::path folder = kRoot / "check" / "r.journal";
    const std::string record(64, 'a');
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    for (int i = 0; i < state.range(0); ++i)
        AppendEntry(folder, record, SignOffEntry("reviewed", "setup", false), kSigner, Now);
    for (auto _ : state) {
        const JournalCheck check = CheckJournal(folder, record);
        if (!check.intact() || check.entries.size() != std::size_t(state.range(0)))
            state.SkipWithError("the journal did not check");
    }
}
BENCHMARK(BM_CheckJournal)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

Record Generated(int n) {
    Record record;
    record.header.assign(64, 0);
    record.header[3] = static_cast<std::uint8_t>(n >> 8);
    record.header[4] = static_cast<std::uint8_t>(n & 0xFF);
    record.header[5] = 8;
    record.header[8] = 12;
    record.header[9] = 1;
    record.header[10] = 26;
    record.header[19] = 1680 >> 8;
    record.header[20] = 1680 & 0xFF;
    for (int q = 0; q < 1680; ++q) {
        record.readings.push_back(static_cast<std::uint8_t>(0x81 + (q + n) % 2));
        record.readings.push_back(static_cast<std::uint8_t>((q * 7 + n) % 128));
    }
    record.downloadedAt = std::chrono::sys_days(std::chrono::year(2026) / 1 / 19);
    record.host = "site-pc";
    record.programVersion = "0.1";
    record.complete = true;
    return record;
}

// 10,000 records with journals of 10 entries, written once without syncs (setup only).
const fs::path kFolder = kRoot / "records";
const fs::path kIndex = kRoot / "cache" / "records-index.sqlite";
void MakeFolder() {
    static bool made = false;
    if (made)
        return;
    made = true;
    if (fs::exists(kRoot / "records.done"))
        return;
    fs::remove_all(kFolder);
    fs::create_directories(kFolder);
    for (int n = 0; n < kRecords; ++n) {
        const Record record = Generated(n);
        const fs::path path = kFolder / RecordFileName(record);
        std::ofstream(path, std::ios::binary) << RecordText(record);
        const fs::path journal = JournalFolderOf(path);
        fs::create_directory(journal);
        JournalEntry entry;
        entry.record = RecordDigest(record);
        entry.time = Now();
        entry.account = kSigner.account;
        entry.fullName = kSigner.fullName;
        entry.host = kSigner.host;
        entry.programVersion = kSigner.programVersion;
        entry.kind = EntryKind::SignOff;
        for (int s = 1; s <= kEntries; ++s) {
            entry.sequence = s;
            entry.prev = s == 1 ? std::string() : entry.sha256;
            entry.fields = {{"meaning", s == kEntries ? "approved" : "reviewed"},
                            {"comment", "entry " + std::to_string(s)},
                            {"password_checked", "no"}};
            entry = SealEntry(entry);
            std::ofstream(journal / EntryFileName(s), std::ios::binary) << EntryText(entry);
        }
    }
    std::ofstream(kRoot / "records.done") << "";
}

// Makes the index forget what it knew of the journals, so that the next update checks them all.
void ForgetJournals() {
    sqlite3* db = nullptr;
    sqlite3_open(kIndex.c_str(), &db);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_exec(db, "DELETE FROM journals", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_CheckJournalsThroughIndex(benchmark::State& state) {
    MakeFolder();
    RecordsIndex(kIndex, kFolder).Update();
    for (auto _ : state) {
        state.PauseTiming();
        ForgetJournals();
        state.ResumeTiming();
        RecordsIndex index(kIndex, kFolder);
        const IndexUpdate update = index.Update();
        const std::vector<RecordFacts> list = index.List();
        state.PauseTiming();
        if (update.journals != kRecords || list.size() != std::size_t(kRecords) ||
            list.front().journalEntries != kEntries || !list.front().journalFault.empty())
            state.SkipWithError("the journals were not all checked");
        state.ResumeTiming();
    }
}
// The index checks journals on every core: CPU is the whole process's.
BENCHMARK(BM_CheckJournalsThroughIndex)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_UpToDateJournalsThroughIndex(benchmark::State& state) {
    MakeFolder();
    RecordsIndex(kIndex, kFolder).Update();
    for (auto _ : state) {
        RecordsIndex index(kIndex, kFolder);
        const IndexUpdate update = index.Update();
        benchmark::DoNotOptimize(index.List());
        if (update.journals != 0)
            state.SkipWithError("journals were checked again though nothing changed");
    }
}
BENCHMARK(BM_UpToDateJournalsThroughIndex)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();

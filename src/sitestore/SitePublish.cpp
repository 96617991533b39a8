// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SitePublish.h"
#include "fileio/HalvikFolders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "journal/ReviewState.h"
#include "library/RecordFacts.h"
#include "library/RecordsIndex.h"
#include "records/Record.h"
#include "review/Profiles.h"
#include "sitestore/SiteJournal.h"

namespace halvik {

namespace fs = std::filesystem;

namespace {

// The first line of the list file is this header followed by ListKey. A file with any other first
// line is treated as empty.
constexpr const char* kListHeader = "halvik-site-published 1 ";

// Which database, site and folder a list belongs to, as one line of text.
std::string ListKey(const SiteConfig& config, const fs::path& folder) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, error), error);
    std::string key = config.database + "\x1f" + config.site + "\x1f" +
                      (error ? folder.string() : canonical.string());
    // Newlines become spaces so the key fits on the single header line that getline compares.
    std::replace(key.begin(), key.end(), '\n', ' ');
    return key;
}

// Repeats partial writes and retries EINTR. It returns false on an error or a write of zero bytes.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RecordError("Cannot open the record " + EscapedName(path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when refused entries wait in `rejected` to be written again (a run cut short).
bool HasPendingRejected(const fs::path& rejected) {
    std::error_code error;
    for (fs::directory_iterator it(rejected, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().ends_with(".pending.json"))
            return true;
    return false;
}

// The highest entry number the store holds for a record, and that entry's digest.
struct StoreHead {
    std::int64_t entries = 0;
    std::string head;
};

// The store's journal heads of the records `digests`, by record digest (records without
// entries left out).
std::map<std::string, StoreHead> StoreJournalHeads(PgConnection& c,
                                                   const std::vector<std::string>& digests) {
    std::map<std::string, StoreHead> heads;
    if (digests.empty())
        return heads;
    // Builds a PostgreSQL array literal such as "{d1,d2}". The caller passes only hex digests, so
    // no element needs quoting.
    std::string array = "{";
    for (const std::string& digest : digests)
        array += (array.size() > 1 ? "," : "") + digest;
    array += "}";
    // DISTINCT ON with number DESC keeps each record's highest-numbered row, which is its head.
    const PgResult rows = c.Exec(
        "SELECT DISTINCT ON (record) record, number, digest FROM halvik.journal_entries "
        "WHERE record = ANY($1::text[]) ORDER BY record, number DESC",
        {PgValue::Text(array)});
    for (int i = 0; i < rows.Rows(); ++i)
        heads[rows.Text(i, 0)] = {rows.Int(i, 1), rows.Text(i, 2)};
    return heads;
}

// Every published record's journal synchronised with the store's where the two differ.
void SyncJournals(PgConnection& c, const fs::path& folder, PublishedList& list, PublishRun& run,
                  const std::atomic<bool>* stop) {
    // Only digests made of lowercase hex characters go into the array literal.
    std::vector<std::string> digests;
    for (const auto& [name, digest] : list.Published())
        if (digest.find_first_not_of("0123456789abcdef") == std::string::npos)
            digests.push_back(digest);
    const std::map<std::string, StoreHead> heads = StoreJournalHeads(c, digests);
    const auto now = [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    };
    // A copy: remembering a journal may start the list's file afresh (another process made it
    // for another store meanwhile), which empties the list.
    const std::map<std::string, std::string> published = list.Published();
    for (const auto& [name, digest] : published) {
        if (stop && *stop)
            return;
        const fs::path record = folder / name;
        const fs::path journal = JournalFolderOf(record);
        std::error_code error;
        const auto head = heads.find(digest);
        // When entries wait in the rejected folder, the shortcut is skipped, because they still
        // need SyncJournal to write them again.
        if (!HasPendingRejected(RejectedFolderOf(journal))) {
            // With no local journal, a record is skipped only if the store has none either.
            // Otherwise it falls through so the store's entries are fetched.
            if (!fs::exists(journal, error)) {
                if (head == heads.end())
                    continue;  // no journal here or there
            } else {
                const JournalCheck check = CheckJournal(journal, digest);
                const StoreHead there = head == heads.end() ? StoreHead{} : head->second;
                // For example, an intact local journal of 3 entries whose head digest equals the
                // store's 3rd entry is the same chain. Only its count is remembered, and no
                // SyncJournal call is needed.
                if (check.intact() &&
                    static_cast<std::int64_t>(check.entries.size()) == there.entries &&
                    check.head() == there.head) {
                    list.AddJournal(digest, there.entries);
                    continue;  // the same chain on both sides
                }
            }
        }
        if (!fs::exists(record, error))
            continue;  // the record left this folder: its journal went with it
        const JournalSync sync = SyncJournal(c, record, digest, now);
        run.entriesPublished += sync.published;
        run.entriesFetched += sync.fetched;
        run.entriesRewritten += sync.rewritten;
        // A count is recorded only for a journal that ended as one chain on both sides, so a
        // failed journal is tried again on the next run.
        if (!sync.problem.empty())
            run.journalProblems.push_back(sync.problem);
        else
            list.AddJournal(digest, sync.entries);
    }
}

}  // namespace

fs::path SitePublishedListPath() {
    return HalvikCacheFolder() / "site-published.txt";
}

PublishedList::PublishedList(fs::path file, const SiteConfig& config, const fs::path& folder)
    : file_(std::move(file)), key_(ListKey(config, folder)) {
    Reload();
}

// Clears first, so a missing file or a list of another key leaves both maps empty.
void PublishedList::Reload() {
    names_.clear();
    journals_.clear();
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kListHeader + key_)
        return;
    while (std::getline(in, line)) {
        // "DIGEST<TAB>NAME"; a line cut short by a killed write has no tab or a short digest.
        // "J<TAB>DIGEST<TAB>ENTRIES": the store holds that record's journal up to ENTRIES.
        if (in.eof())
            continue;
        // Because the eof check above drops a final line without a newline, only whole lines reach
        // here. A journal line needs "J\t", a 64-character digest, a tab at index 66, and nothing
        // but digits after it. Repeated lines keep the largest count.
        if (line.size() > 67 && line.compare(0, 2, "J\t") == 0 && line[66] == '\t') {
            std::int64_t entries = 0;
            const auto result =
                std::from_chars(line.data() + 67, line.data() + line.size(), entries);
            if (result.ec == std::errc() && result.ptr == line.data() + line.size()) {
                std::int64_t& known = journals_[line.substr(2, 64)];
                known = std::max(known, entries);
            }
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab != 64)
            continue;
        // A record line needs its tab exactly at index 64. A later line for the same name
        // overwrites an earlier one.
        names_[line.substr(tab + 1)] = line.substr(0, tab);
    }
}

// If the file does not start with this list's header, it is replaced through a ".new" file and a
// rename, and the maps are cleared to match. Each line is then added with one append.
bool PublishedList::AppendLine(const std::string& line) {
    std::error_code error;
    fs::create_directories(file_.parent_path(), error);
    // A list of another database, site or folder is started afresh, through a new file so that
    // a reader never sees half a header.
    std::ifstream in(file_, std::ios::binary);
    std::string header;
    const bool ours = in && std::getline(in, header) && header == kListHeader + key_;
    in.close();
    if (!ours) {
        const fs::path temporary = file_.string() + ".new";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const bool written = WriteAll(fd, kListHeader + key_ + "\n");
        ::close(fd);
        if (!written || ::rename(temporary.c_str(), file_.c_str()) != 0)
            return false;
        names_.clear();
        journals_.clear();
    }
    // One write of a whole line with O_APPEND: two processes adding at once never mix lines.
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, line + "\n");
    ::close(fd);
    return written;
}

// Names containing newlines and digests that are not 64 characters are refused. Memory is updated
// only once the line is on disk.
void PublishedList::Add(const std::string& name, const std::string& digest) {
    if (name.find('\n') != std::string::npos || digest.size() != 64)
        return;
    if (AppendLine(digest + "\t" + name))
        names_[name] = digest;
}

std::int64_t PublishedList::JournalEntries(const std::string& digest) const {
    const auto it = journals_.find(digest);
    return it == journals_.end() ? 0 : it->second;
}

// Counts only grow. For example, with 5 already known, AddJournal(d, 5) or AddJournal(d, 3) writes
// nothing.
void PublishedList::AddJournal(const std::string& digest, std::int64_t entries) {
    if (digest.size() != 64 || entries <= JournalEntries(digest))
        return;
    if (AppendLine("J\t" + digest + "\t" + std::to_string(entries)))
        journals_[digest] = entries;
}

// Sums, for each published record, the highest entry-file number beyond the count known to be
// stored. For example, with a highest of 7 and 4 known, 3 are waiting. A file counts only if
// EntryFileName gives back its exact name. Pending rejected entries add 1 per record, not 1 per
// entry.
std::size_t WaitingJournalEntries(const fs::path& folder, const PublishedList& list) {
    std::size_t waiting = 0;
    for (const auto& [name, digest] : list.Published()) {
        const fs::path journal = JournalFolderOf(folder / name);
        std::error_code error;
        std::int64_t highest = 0;
        for (fs::directory_iterator it(journal, error), end; !error && it != end;
             it.increment(error)) {
            const std::string entry = it->path().filename().string();
            std::int64_t number = 0;
            const auto result = std::from_chars(entry.data(), entry.data() + entry.size(), number);
            if (result.ec == std::errc() && number > highest && EntryFileName(number) == entry)
                highest = number;
        }
        if (highest > list.JournalEntries(digest))
            waiting += static_cast<std::size_t>(highest - list.JournalEntries(digest));
        if (HasPendingRejected(RejectedFolderOf(journal)))
            ++waiting;
    }
    return waiting;
}

// Lists regular, non-hidden files ending in ".halvik" (longer than the suffix alone) that are not
// yet in the list, sorted by name.
std::vector<std::string> WaitingRecords(const fs::path& folder, const PublishedList& list) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".halvik") == 0 &&
            name.front() != '.' && it->is_regular_file(error) && !list.Has(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Returns empty text when nothing waits, so the status can be hidden.
std::string SiteWaitingText(std::size_t waiting) {
    if (waiting == 0)
        return {};
    return "Site: " + std::to_string(waiting) + " waiting";
}

// Problems with the record itself come back as NotPublishable with a reason in `problem`. Errors
// from the store are not caught here and pass to the caller.
PublishOutcome PublishRecord(PgConnection& c, const std::string& site, const fs::path& folder,
                             const std::string& name, const std::optional<fs::path>& profileFolder,
                             std::string* problem, std::string* digestOut) {
    std::string bytes;
    LoadedRecord loaded;
    try {
        bytes = ReadFile(folder / name);
        loaded = ParseRecord(bytes, (folder / name).string());
    } catch (const RecordError& e) {
        if (problem)
            *problem = e.what();
        return PublishOutcome::NotPublishable;
    }
    if (!loaded.intact) {
        if (problem)
            *problem = EscapedName((folder / name).string()) +
                       ": changed after its download; not published";
        return PublishOutcome::NotPublishable;
    }
    // The facts as the records index has them, the verdict under the card's profile.
    RecordFacts facts = ReadRecordFacts(folder, name, profileFolder);
    if (!facts.problem.empty()) {
        if (problem)
            *problem = facts.problem;
        return PublishOutcome::NotPublishable;
    }
    const std::string digest = RecordDigest(loaded.record);
    if (digestOut)
        *digestOut = digest;
    // Absent times go to the database as NULL.
    auto time = [](const std::optional<std::int64_t>& t) {
        return t ? PgValue::Int(*t) : PgValue::Null();
    };
    // The excursions and triggered rules an acknowledge entry must name, under the same profile
    // as the verdict (none without one: the record then closes by an approval alone).
    std::vector<ReviewTarget> targets;
    if (facts.profile) {
        try {
            const LimitProfile profile =
                ResolveProfile(*facts.profile, profileFolder.value_or(fs::path())).profile;
            targets = ReviewTargets(ReviewOfRecord(loaded.record, profile),
                                    RecordFirstReading(loaded.record));
        } catch (const std::exception& e) {
            if (problem)
                *problem = EscapedName((folder / name).string()) + ": its profile " +
                           EscapedName(*facts.profile) + " cannot be read again: " + e.what();
            return PublishOutcome::NotPublishable;
        }
    }
    // A record with targets goes in with them in one transaction; one without is one statement.
    std::optional<PgTransaction> transaction;
    // A transaction is opened only when targets follow the record, so the record and its targets
    // are committed together.
    if (!targets.empty())
        transaction.emplace(c);
    const PgResult inserted = c.Exec(
        "INSERT INTO halvik.records (digest, site, file_name, content, pid, first_reading, "
        "last_reading, announced, readings, complete, downloaded_at, host, unit, maximum, "
        "minimum, mkt, verdict, profile, targets_known) VALUES ($1, $2, $3, $4, $5, "
        "to_timestamp($6), "
        "to_timestamp($7), $8, $9, $10, to_timestamp($11), $12, $13, $14, $15, $16, $17, $18, "
        "true) "
        "ON CONFLICT (digest) DO NOTHING",
        {PgValue::Text(digest), PgValue::Text(site), PgValue::Text(name), PgValue::Bytes(bytes),
         PgValue::Text(facts.pid), time(facts.firstReading), time(facts.lastReading),
         PgValue::Int(facts.announced), PgValue::Int(facts.count),
         PgValue::Text(facts.complete ? "true" : "false"), PgValue::Int(facts.downloadedAt),
         PgValue::Text(facts.host),
         PgValue::Text(facts.unit == TemperatureUnit::Fahrenheit ? "F" : "C"),
         PgValue::Maybe(facts.maximum), PgValue::Maybe(facts.minimum), PgValue::Maybe(facts.mkt),
         PgValue::Maybe(facts.verdict), PgValue::Maybe(facts.profile)});
    // Targets are inserted only with a newly added record. On a digest conflict nothing is
    // inserted and the existing rows are kept. Positions start at 1 and follow the order of
    // `targets`.
    if (inserted.Affected() == 1) {
        int position = 0;
        for (const ReviewTarget& target : targets) {
            auto field = [&target](const char* key) {
                const auto it = target.fields.find(key);
                return it == target.fields.end() ? PgValue::Null() : PgValue::Text(it->second);
            };
            c.Exec(
                "INSERT INTO halvik.review_targets (record, position, site, target, side, rule, "
                "start, profile_sha256) VALUES ($1, $2, '', $3, $4, $5, $6, $7)",
                {PgValue::Text(digest), PgValue::Int(++position), field("target"), field("side"),
                 field("rule"), field("start"), field("profile_sha256")});
        }
    }
    if (transaction)
        transaction->Commit();
    return inserted.Affected() == 1 ? PublishOutcome::Added : PublishOutcome::AlreadyThere;
}

PublishRun PublishWaiting(PgConnection& c, const SiteConfig& config, const fs::path& folder,
                          PublishedList& list, const std::optional<fs::path>& profileFolder,
                          const std::atomic<bool>* stop) {
    PublishRun run;
    // Reloaded first, so lines added by other processes keep already published records from being
    // sent again.
    list.Reload();
    std::vector<std::string> waiting = WaitingRecords(folder, list);
    for (const std::string& name : waiting) {
        if (stop && *stop)
            break;
        std::string problem, digest;
        switch (PublishRecord(c, config.site, folder, name, profileFolder, &problem, &digest)) {
            case PublishOutcome::Added:
                ++run.added;
                list.Add(name, digest);
                break;
            case PublishOutcome::AlreadyThere:
                ++run.alreadyThere;
                list.Add(name, digest);
                break;
            case PublishOutcome::NotPublishable:
                run.notPublishable.push_back(problem);
                break;
        }
    }
    // Recounted after publishing, so only records still missing from the list count, for example
    // those that were NotPublishable.
    run.waiting = WaitingRecords(folder, list).size();
    // Runs after the records are published, so the journals of records added in this run are
    // synchronised too.
    SyncJournals(c, folder, list, run, stop);
    run.entriesWaiting = WaitingJournalEntries(folder, list);
    return run;
}

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/SiteJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "fileio/OutputFile.h"
#include "fileio/PublishFile.h"
#include "records/Record.h"

namespace halvik {

namespace fs = std::filesystem;

namespace {

// Bounds AppendToStore's retries. Each Fork means another writer moved the store's head, so the
// entry is rebuilt on the new head. After 8 refusals in a row the append gives up with a
// SiteError.
constexpr int kMaxStoreAttempts = 8;
// Each round of SyncJournal either returns or changes one side (publishes, fetches, or moves
// entries aside) and then looks again. After six rounds that never settle, it reports a problem
// instead of looping on.
constexpr int kMaxSyncRounds = 6;

// Floored to whole seconds because journal times are sys_seconds. This is the clock the
// four-argument AppendToStore passes on.
std::chrono::sys_seconds SystemNow() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Names an entry in messages with only the first 12 characters of the record digest, e.g. "entry 3
// of record " followed by those 12 characters.
std::string EntryName(std::int64_t number, const std::string& recordDigest) {
    return "entry " + std::to_string(number) + " of record " + recordDigest.substr(0, 12);
}

// Returns false when the file cannot be opened or the stream reports a hard error. An empty file
// gives true with `bytes` empty.
bool ReadBytes(const fs::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return !in.bad();
}

// The number a rejected entry's file name starts with ("000003-<digest>..."), or 0.
std::int64_t LeadingNumber(const std::string& name) {
    // from_chars reads the leading decimal digits. The result counts only when at least one digit
    // was read and a '-' follows it. "000003-..." gives 3, while "notes.txt" or "000003.json"
    // gives 0, so ReadRejected skips them.
    std::int64_t number = 0;
    const auto result = std::from_chars(name.data(), name.data() + name.size(), number);
    return result.ec == std::errc() && result.ptr != name.data() && *result.ptr == '-' ? number : 0;
}

// The file names in the rejected folder: an entry moved aside and not yet written again is
// "NNNNNN-DIGEST.pending.json"; once written again it is renamed "NNNNNN-DIGEST.as-MMMMMM.json",
// MMMMMM the number of the entry that took its place.
std::string PendingName(const JournalEntry& entry) {
    // The entry's own file name loses its last five characters, then gets '-', the full digest and
    // ".pending.json". The same entry therefore always maps to the same name, which lets MoveAside
    // find a copy left by an earlier, interrupted run.
    return EntryFileName(entry.sequence).substr(0, EntryFileName(entry.sequence).size() - 5) + "-" +
           entry.sha256 + ".pending.json";
}

// Both maps are keyed by the number the entry had before it was moved aside. std::map keeps them
// in ascending order, so RewritePending writes older entries first.
struct RejectedFolder {
    std::map<std::int64_t, fs::path> pending;        // by original number
    std::map<std::int64_t, std::int64_t> rewritten;  // original number → new number
};

// A missing or unreadable folder gives two empty maps. Files without a leading number are skipped,
// as are ".as-" names whose new number does not parse or is not positive.
RejectedFolder ReadRejected(const fs::path& folder) {
    RejectedFolder rejected;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::int64_t number = LeadingNumber(name);
        if (number == 0)
            continue;
        if (name.ends_with(".pending.json")) {
            rejected.pending[number] = it->path();
        } else if (const std::size_t as = name.find(".as-"); as != std::string::npos) {
            std::int64_t now = 0;
            const auto result =
                std::from_chars(name.data() + as + 4, name.data() + name.size(), now);
            if (result.ec == std::errc() && now > 0)
                rejected.rewritten[number] = now;
        }
    }
    return rejected;
}

// Holds an exclusive lock on a journal folder while it is synchronised, so that the window's
// publisher and a `site sync` never move the same entries aside at once.
class FolderLock {
  public:
    // Blocks until it holds an exclusive flock on the folder's descriptor, retrying when a signal
    // interrupts the wait. If the folder cannot be opened, no lock is held and fd_ stays -1.
    explicit FolderLock(const fs::path& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    // Closing the descriptor releases the flock taken on it.
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Copies are forbidden because each copy would close, and so unlock, the same descriptor.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// An fsync on the directory makes file creations, removals and renames inside it durable. Failures
// here are ignored.
void SyncFolderOf(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Moves the local entries `refused` (the end of the local journal, by number) aside into the
// rejected folder: each copied there first (synced), then its journal file removed, the highest
// number first, so that a journal cut short at any moment is still a whole chain.
void MoveAside(const fs::path& journal, const fs::path& rejected,
               const std::vector<JournalEntry>& refused) {
    std::error_code error;
    fs::create_directories(rejected, error);
    if (error)
        throw JournalError(
            "The folder " + EscapedName(rejected.string()) +
            " for refused journal entries cannot be made: " + SystemReason(error.value()));
    // Walks from the highest number down. If the run is interrupted, the journal still ends at
    // some entry whose predecessors are all present.
    for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
        const fs::path file = journal / EntryFileName(it->sequence);
        std::string bytes;
        // The bytes are read back from the journal file rather than rebuilt from the entry, so the
        // pending copy is identical to what was signed.
        if (!ReadBytes(file, bytes))
            throw JournalError("The journal entry " + EscapedName(file.string()) +
                               " cannot be read again to be moved aside.");
        try {
            // Already there (a run cut short before the removal): the same digest, the same entry.
            (void)PublishNewFile(rejected / PendingName(*it), bytes);
        } catch (const OutputFileError& e) {
            throw JournalError("The refused journal entry " + EscapedName(file.string()) +
                               " cannot be kept aside: " + e.Reason());
        }
        // The journal file is removed only after its copy is published in the rejected folder, so
        // an interruption never loses an entry.
        if (::unlink(file.c_str()) != 0)
            throw JournalError("The refused journal entry " + EscapedName(file.string()) +
                               " cannot be moved aside: " + SystemReason(errno));
    }
    // Syncs the journal directory so the removals are durable before the store's entries are
    // written under the freed numbers.
    SyncFolderOf(journal);
}

// Writes each entry moved aside and not yet written again on top of the local journal: the same
// writer, kind and fields (a correction of a moved entry names the entry that took its place),
// a new number, prev, time and digest.
void RewritePending(const fs::path& journal, const fs::path& rejectedFolder,
                    const std::string& recordDigest,
                    const std::function<std::chrono::sys_seconds()>& now, JournalSync& sync) {
    // Read once per call; `rewritten` is then extended as each entry is written. A correction of
    // an entry moved aside in this same batch therefore finds that entry's new number.
    RejectedFolder rejected = ReadRejected(rejectedFolder);
    for (const auto& [number, path] : rejected.pending) {
        std::string bytes;
        if (!ReadBytes(path, bytes))
            throw JournalError("The refused journal entry " + EscapedName(path.string()) +
                               " cannot be read.");
        const JournalEntry old = ParseEntry(bytes, path.filename().string());
        NewEntry again{old.kind, old.fields};
        // Only a correction is remapped. For example, "corrects" = "4" with rewritten[4] = 7
        // becomes "7". A target that was never moved aside, or a field that does not parse, is
        // left as it was.
        if (old.kind == EntryKind::Correction) {
            std::int64_t corrects = 0;
            const std::string field = old.Field("corrects");
            const auto read = std::from_chars(field.data(), field.data() + field.size(), corrects);
            if (const auto moved = rejected.rewritten.find(corrects);
                read.ec == std::errc() && moved != rejected.rewritten.end())
                again.fields["corrects"] = std::to_string(moved->second);
        }
        // The signer comes from the old entry, so the rewritten entry keeps its original writer
        // rather than taking on this computer's identity.
        const Signer signer{old.account, old.fullName, old.host, old.programVersion};
        // AppendEntry chooses the new number, prev, time and digest from the current local head.
        const JournalEntry written = AppendEntry(journal, recordDigest, again, signer, now);
        std::string done = path.filename().string();
        // Swaps the ".pending.json" suffix for ".as-" plus the new entry's file name, matching the
        // naming described above PendingName.
        done.replace(done.size() - std::string(".pending.json").size(), std::string::npos,
                     ".as-" + EntryFileName(written.sequence));
        if (::rename(path.c_str(), (rejectedFolder / done).c_str()) != 0)
            throw JournalError("The refused journal entry " + EscapedName(path.string()) +
                               " was written again as entry " + std::to_string(written.sequence) +
                               " but cannot be marked so: " + SystemReason(errno));
        // Syncs so the rename, which marks the entry as written again, is durable.
        SyncFolderOf(rejectedFolder);
        rejected.rewritten[number] = written.sequence;
        ++sync.rewritten;
    }
}

}  // namespace

// Rows come back in number order. Each must be number i+1 (so numbering starts at 1 with no gaps),
// carry that sequence in its own content, match both the digest column and its recomputed digest,
// name this record, and have the previous row's digest as prev. A parse failure is turned into a
// SiteError.
std::vector<StoredEntry> StoreJournalEntries(PgConnection& c, const std::string& recordDigest) {
    const PgResult rows = c.Exec(
        "SELECT number, digest, content FROM halvik.journal_entries WHERE record = $1 "
        "ORDER BY number",
        {PgValue::Text(recordDigest)});
    std::vector<StoredEntry> entries;
    entries.reserve(static_cast<std::size_t>(rows.Rows()));
    for (int i = 0; i < rows.Rows(); ++i) {
        const std::int64_t number = rows.Int(i, 0);
        const std::string where = EntryName(number, recordDigest) + " in the site store";
        StoredEntry stored;
        stored.bytes = rows.Bytes(i, 2);
        try {
            stored.entry = ParseEntry(stored.bytes, where);
        } catch (const JournalError& e) {
            throw SiteError(e.what());
        }
        const JournalEntry& e = stored.entry;
        std::string fault;
        // For example, rows numbered 1, 2, 4 fail at the third row, which should be 3.
        if (number != i + 1 || e.sequence != number)
            fault = "its number does not follow the entry before it";
        else if (e.sha256 != rows.Text(i, 1) || EntryDigest(e) != e.sha256)
            fault = "its digest does not match its content";
        else if (e.record != recordDigest)
            fault = "it names another record";
        else if (e.prev != (entries.empty() ? std::string() : entries.back().entry.sha256))
            fault = "its prev is not the digest of the entry before it";
        if (!fault.empty())
            throw SiteError(where + " is not part of a whole chain: " + fault);
        entries.push_back(std::move(stored));
    }
    return entries;
}

// The same checked chain as StoreJournalEntries, with the bytes dropped.
std::vector<JournalEntry> StoreJournal(PgConnection& c, const std::string& recordDigest) {
    std::vector<JournalEntry> entries;
    for (StoredEntry& stored : StoreJournalEntries(c, recordDigest))
        entries.push_back(std::move(stored.entry));
    return entries;
}

// Reparses `bytes` and requires the result to equal `entry` and to match its digest. This keeps
// the stored content and the columns taken from `entry` in agreement.
EntryInsert InsertStoreEntry(PgConnection& c, const JournalEntry& entry, const std::string& bytes) {
    const JournalEntry parsed = ParseEntry(bytes, EntryName(entry.sequence, entry.record));
    if (parsed.sha256 != entry.sha256 || EntryDigest(parsed) != parsed.sha256 || !(parsed == entry))
        throw JournalError(EntryName(entry.sequence, entry.record) +
                           " does not match its digest; it is not stored");
    auto there = [&] {
        return c.Exec("SELECT 1 FROM halvik.journal_entries WHERE digest = $1",
                      {PgValue::Text(entry.sha256)})
                   .Rows() > 0;
    };
    // Checked before the insert, so publishing an entry the store already holds returns
    // AlreadyThere without touching constraints or the trigger.
    if (there())
        return EntryInsert::AlreadyThere;
    try {
        // The fields as the entry file holds them, read by the server from the same bytes.
        c.Exec(
            "INSERT INTO halvik.journal_entries (record, number, prev, digest, site, content, "
            "time_utc, account, full_name, host, kind, fields) VALUES ($1, $2, $3, $4, '', "
            "$5::bytea, to_timestamp($6), $7, $8, $9, $10, "
            "convert_from($5::bytea, 'UTF8')::jsonb -> 'fields')",
            {PgValue::Text(entry.record), PgValue::Int(entry.sequence), PgValue::Text(entry.prev),
             PgValue::Text(entry.sha256), PgValue::Bytes(bytes),
             PgValue::Int(entry.time.time_since_epoch().count()), PgValue::Text(entry.account),
             PgValue::Text(entry.fullName), PgValue::Text(entry.host),
             PgValue::Text(EntryKindText(entry.kind))});
    } catch (const SiteError& e) {
        // A fork (the trigger) or a number or successor taken by a writer that came first.
        if (e.sqlState() != "HK001" && e.sqlState() != "23505")
            throw;
        // Checks again after a refusal. If the same digest is now stored, a concurrent writer
        // inserted this very entry, which is AlreadyThere; otherwise the head moved elsewhere,
        // which is a Fork.
        return there() ? EntryInsert::AlreadyThere : EntryInsert::Fork;
    }
    return EntryInsert::Added;
}

JournalEntry AppendToStore(PgConnection& c, const std::string& recordDigest,
                           const NewEntry& newEntry, const Signer& signer,
                           const std::function<std::chrono::sys_seconds()>& now) {
    // Every attempt re-reads and re-checks the whole store journal to find the current head before
    // building the entry.
    for (int attempt = 0; attempt < kMaxStoreAttempts; ++attempt) {
        const JournalEntry entry =
            NextEntry(StoreJournal(c, recordDigest), recordDigest, newEntry, signer, now());
        // AlreadyThere also ends the loop, because an equal digest means this exact entry is
        // stored.
        if (InsertStoreEntry(c, entry, EntryText(entry)) != EntryInsert::Fork)
            return entry;
        // Another writer added an entry first: build this one on the new head.
    }
    throw SiteError("the journal of record " + recordDigest.substr(0, 12) +
                    " in the site store kept changing while an entry was added; try again");
}

JournalEntry AppendToStore(PgConnection& c, const std::string& recordDigest, const NewEntry& entry,
                           const Signer& signer) {
    return AppendToStore(c, recordDigest, entry, signer, SystemNow);
}

// "NAME.journal" becomes "NAME.rejected". A folder name without an extension just gets ".rejected"
// added.
fs::path RejectedFolderOf(const fs::path& journalFolder) {
    fs::path folder = journalFolder;
    folder.replace_extension(".rejected");
    return folder;
}

JournalSync SyncJournal(PgConnection& c, const fs::path& recordPath,
                        const std::string& recordDigest,
                        const std::function<std::chrono::sys_seconds()>& now) {
    JournalSync sync;
    const fs::path journal = JournalFolderOf(recordPath);
    const fs::path rejected = RejectedFolderOf(journal);
    const std::string journalName = EscapedName(journal.string());
    try {
        // The lock is taken lazily, once the journal folder exists, and held across rounds until
        // the function returns.
        std::unique_ptr<FolderLock> lock;
        for (int round = 0; round < kMaxSyncRounds; ++round) {
            std::error_code error;
            if (!lock && fs::is_directory(journal, error))
                lock = std::make_unique<FolderLock>(journal);
            // Entries moved aside by a run that was cut short are written again first.
            if (fs::is_directory(rejected, error))
                RewritePending(journal, rejected, recordDigest, now, sync);
            const JournalCheck local = CheckJournal(journal, recordDigest);
            if (!local.intact()) {
                sync.problem = "the journal " + journalName +
                               " fails its check, so it is neither published nor extended: " +
                               local.faults.front().message;
                return sync;
            }
            const std::vector<StoredEntry> store = StoreJournalEntries(c, recordDigest);
            // Counts the leading entries whose digests agree on both sides.
            std::size_t same = 0;
            while (same < local.entries.size() && same < store.size() &&
                   local.entries[same].sha256 == store[same].entry.sha256)
                ++same;
            if (same == local.entries.size() && same == store.size()) {
                sync.entries = static_cast<std::int64_t>(same);
                return sync;
            }
            // The store is a prefix of the local journal. For example, with 5 local entries and 3
            // in the store, entries 4 and 5 are published and the next round finds both sides
            // equal.
            if (same == store.size()) {
                // The store lacks the local journal's last entries: publish them in order.
                bool forked = false;
                for (std::size_t i = same; i < local.entries.size() && !forked; ++i) {
                    const JournalEntry& entry = local.entries[i];
                    std::string bytes;
                    if (!ReadBytes(journal / EntryFileName(entry.sequence), bytes)) {
                        sync.problem =
                            "the journal entry " +
                            EscapedName((journal / EntryFileName(entry.sequence)).string()) +
                            " cannot be read";
                        return sync;
                    }
                    switch (InsertStoreEntry(c, entry, bytes)) {
                        case EntryInsert::Added:
                            ++sync.published;
                            break;
                        case EntryInsert::AlreadyThere:
                            break;
                        case EntryInsert::Fork:
                            // Stopping here leaves the rest unpublished. The next round sees that
                            // the store went on differently and takes the move-aside path.
                            forked = true;  // someone wrote first: look again
                            break;
                    }
                }
                continue;
            }
            // The store went on from entry `same` in another way (or further): its entries take
            // their numbers here, the local ones from there are moved aside and written again.
            if (!lock) {
                std::error_code error;
                fs::create_directory(journal, error);
                SyncFolderOf(journal.has_parent_path() ? journal.parent_path() : fs::path("."));
                lock = std::make_unique<FolderLock>(journal);
            }
            // For example, local 1–5 against a store whose entry 4 differs gives same = 3. Local 4
            // and 5 are moved aside, store 4 onward is fetched, and the next round writes the
            // moved entries again on top and publishes them.
            const std::vector<JournalEntry> refused(
                local.entries.begin() + static_cast<std::ptrdiff_t>(same), local.entries.end());
            if (!refused.empty())
                MoveAside(journal, rejected, refused);
            for (std::size_t i = same; i < store.size(); ++i) {
                const fs::path file = journal / EntryFileName(store[i].entry.sequence);
                try {
                    // A false return means the file already exists. The remaining fetches stop and
                    // the next round compares again.
                    if (!PublishNewFile(file, store[i].bytes))
                        break;  // a local writer took the number meanwhile: look again
                } catch (const OutputFileError& e) {
                    throw JournalError("The journal entry " + EscapedName(file.string()) +
                                       " from the site store cannot be written: " + e.Reason());
                }
                ++sync.fetched;
            }
        }
        // Reached only when every round ended with a change.
        sync.problem = "the journal " + journalName +
                       " kept changing while it was synchronised; it is tried again later";
    } catch (const JournalError& e) {
        sync.problem = e.what();
    } catch (const SiteError& e) {
        // A lost connection propagates to the caller. Any other refusal by the store becomes this
        // journal's problem, so the remaining journals can still be tried.
        if (e.connectionLost())
            throw;
        sync.problem = "the site store refused the journal " + journalName + ": " + e.what();
    }
    return sync;
}

}  // namespace halvik

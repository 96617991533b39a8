// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/RecordsIndex.h"
#include "fileio/HalvikFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "fileio/OutputFile.h"
#include "journal/Journal.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"

namespace halvik {

namespace fs = std::filesystem;

namespace {

// Bumped whenever the table changes: an index of any other version is built again.
constexpr int kSchemaVersion = 5;
// "Hlvk": tells Halvik's index from another program's database at the same path.
constexpr int kApplicationId = 0x486C766B;
// Writers wait for each other (a first indexing of a large folder takes seconds) rather than
// ever telling the user that the index is busy.
constexpr int kBusyTimeoutMs = 120000;

constexpr std::string_view kExtension = ".halvik";

constexpr const char* kSchema = R"(
CREATE TABLE records(
  folder TEXT NOT NULL, name TEXT NOT NULL,
  size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  problem TEXT,
  pid TEXT, pid_hex TEXT, first_reading INTEGER, last_reading INTEGER,
  announced INTEGER, count INTEGER, complete INTEGER, intact INTEGER,
  downloaded_at INTEGER, host TEXT, unit TEXT,
  maximum REAL, minimum REAL, mkt REAL, verdict TEXT, profile TEXT,
  profile_key TEXT, digest TEXT,
  PRIMARY KEY(folder, name));
CREATE INDEX records_by_pid ON records(folder, pid_hex, first_reading);
CREATE INDEX records_unreadable ON records(folder, name) WHERE problem IS NOT NULL;
CREATE INDEX records_by_last ON records(folder, last_reading);
CREATE TABLE journals(
  folder TEXT NOT NULL, name TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  entries INTEGER NOT NULL, head TEXT NOT NULL, faults INTEGER NOT NULL, first_fault TEXT,
  longest INTEGER NOT NULL, longest_head TEXT NOT NULL,
  PRIMARY KEY(folder, name));
)";

// The columns of kSchema's table, in order: an index whose table has others is of another
// shape and is built again.
constexpr const char* kColumnNames[] = {
    "folder",  "name",          "size",          "mtime_ns",     "ctime_ns",  "inode",   "problem",
    "pid",     "pid_hex",       "first_reading", "last_reading", "announced", "count",   "complete",
    "intact",  "downloaded_at", "host",          "unit",         "maximum",   "minimum", "mkt",
    "verdict", "profile",       "profile_key",   "digest"};
constexpr const char* kIndexNames[] = {"records_by_pid", "records_unreadable", "records_by_last"};

constexpr const char* kColumns =
    "name, size, mtime_ns, ctime_ns, inode, problem, pid, pid_hex, first_reading, last_reading, "
    "announced, count, complete, intact, downloaded_at, host, unit, maximum, minimum, mkt, "
    "verdict, profile";

// A SQLite failure: its result code decides whether the index is damaged (built again) or the
// failure is the user's to hear about.
class SqlError : public std::runtime_error {
  public:
    SqlError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }
    // Not a sound index: damaged, or of another shape (a table, column or index missing).
    bool damaged() const {
        const int primary = code_ & 0xFF;
        if (primary == SQLITE_ERROR) {
            const std::string message = what();
            return message.starts_with("no such table") || message.starts_with("no such column") ||
                   message.starts_with("no such index") ||
                   message.find(" has no column ") != std::string::npos;
        }
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    }
    // No room left for the index: it is then held in memory, as where it cannot be kept at all.
    bool full() const { return (code_ & 0xFF) == SQLITE_FULL; }

  private:
    int code_;
};

bool IsRecordName(std::string_view name) {
    // Hidden names are the temporary files of a record being kept.
    return name.size() > kExtension.size() && name.front() != '.' && name.ends_with(kExtension);
}

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void TakeStat(RecordFacts& facts, const struct stat& info) {
    facts.size = static_cast<std::int64_t>(info.st_size);
    facts.modifiedNs = Nanoseconds(info.st_mtim);
    facts.changedNs = Nanoseconds(info.st_ctim);
    facts.inode = static_cast<std::int64_t>(info.st_ino);
}

bool SameFile(const RecordFacts& a, const RecordFacts& b) {
    return a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs &&
           a.inode == b.inode;
}

// The profile each card is assigned in a profile folder, looked up once per card and update.
class CardProfiles {
  public:
    explicit CardProfiles(std::optional<fs::path> folder) : folder_(std::move(folder)) {}

    bool Active() const { return folder_.has_value(); }

    // What the verdict of the card's records depends on: the profile's name and its text ("-"
    // for none). Unset when no profile folder is used.
    std::optional<std::string> Key(const std::string& pid) {
        if (!folder_)
            return std::nullopt;
        return Lookup(pid).key;
    }
    const LimitProfile* Profile(const std::string& pid) {
        if (!folder_)
            return nullptr;
        const Entry& entry = Lookup(pid);
        return entry.profile ? &*entry.profile : nullptr;
    }

  private:
    struct Entry {
        std::optional<LimitProfile> profile;
        std::string key = "-";
    };
    const Entry& Lookup(const std::string& pid) {
        const auto found = cards_.find(pid);
        if (found != cards_.end())
            return found->second;
        Entry entry;
        try {
            if (auto profile = RememberedProfileOf(*folder_, pid)) {
                entry.key = profile->name + "\n" + ProfileText(*profile);
                entry.profile = std::move(profile);
            }
        } catch (const std::exception&) {
            // A profile that is gone or cannot be read gives no verdict; the window and
            // halvik-cli --profile say why when it is chosen.
        }
        return cards_.emplace(pid, std::move(entry)).first->second;
    }

    std::optional<fs::path> folder_;
    std::map<std::string, Entry> cards_;
};

// Reads the file whose stat was just taken. Empty when it is gone by now.
// `digest`, when given, is set to the record's digest (empty for a file that cannot be read).
std::optional<RecordFacts> ReadFacts(const fs::path& folder, const std::string& name,
                                     const struct stat& info, CardProfiles& profiles,
                                     std::string* digest = nullptr) {
    RecordFacts facts;
    try {
        const LoadedRecord loaded = LoadRecord(folder / name);
        facts = FactsOfRecord(loaded);
        if (digest != nullptr)
            *digest = RecordDigest(loaded.record);
        if (const LimitProfile* profile = profiles.Profile(facts.pid))
            ReviewFacts(facts, loaded.record, *profile);
    } catch (const std::exception& error) {
        // Gone since it was listed: left out. A link to nothing is still there, and listed
        // with the reason it cannot be read.
        struct stat now {};
        if (::lstat((folder / name).c_str(), &now) != 0 && errno == ENOENT)
            return std::nullopt;
        facts = RecordFacts{};
        facts.problem = error.what();
        if (S_ISLNK(now.st_mode) && ::stat((folder / name).c_str(), &now) != 0)
            facts.problem += " (it is a symbolic link to nothing)";
    }
    facts.name = name;
    TakeStat(facts, info);
    return facts;
}

// Holds an exclusive flock on the index's lock file while the index is checked and, if need
// be, built again, so that two processes never both delete and recreate it. A symbolic link in
// the lock file's place is never followed: it is removed and a lock file of our own made, and
// `note` says so. A lock that cannot be taken throws SqlError, so that the index is then held
// in memory rather than changed on disk without it.
class OpenLock {
  public:
    OpenLock(const fs::path& lockFile, std::string* note = nullptr) {
        for (int attempt = 0; attempt < 2 && fd_ < 0; ++attempt) {
            fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                         0600);
            if (fd_ >= 0)
                break;
            const int error = errno;
            struct stat info {};
            if (attempt == 0 && error == ELOOP && ::lstat(lockFile.c_str(), &info) == 0 &&
                S_ISLNK(info.st_mode) && ::unlink(lockFile.c_str()) == 0) {
                if (note)
                    *note = "a symbolic link stood in the place of its lock file " +
                            lockFile.string() + "; it was removed (what it named is untouched)";
                continue;
            }
            throw SqlError(SQLITE_CANTOPEN, "its lock file " + lockFile.string() +
                                                " cannot be opened: " + SystemReason(error));
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            throw SqlError(SQLITE_CANTOPEN,
                           "its lock file " + lockFile.string() + " is not a regular file");
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            throw SqlError(SQLITE_CANTOPEN, "its lock file " + lockFile.string() +
                                                " cannot be locked: " + SystemReason(error));
        }
    }
    ~OpenLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenLock(const OpenLock&) = delete;
    OpenLock& operator=(const OpenLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace

// One connection, with the few statement helpers the index needs.
class IndexDatabase {
  public:
    explicit IndexDatabase(const std::string& file) {
        const int code = sqlite3_open_v2(
            file.c_str(), &db_,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
            nullptr);
        if (code != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw SqlError(code, message);
        }
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    ~IndexDatabase() { sqlite3_close_v2(db_); }
    IndexDatabase(const IndexDatabase&) = delete;
    IndexDatabase& operator=(const IndexDatabase&) = delete;

    void Exec(const char* sql) {
        char* message = nullptr;
        const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        if (code != SQLITE_OK) {
            const std::string text = message ? message : sqlite3_errstr(code);
            sqlite3_free(message);
            throw SqlError(code, text);
        }
    }

    class Statement {
      public:
        Statement(IndexDatabase& db, const std::string& sql) : db_(db.db_) {
            const int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr);
            if (code != SQLITE_OK)
                throw SqlError(code, sqlite3_errmsg(db_));
        }
        ~Statement() { sqlite3_finalize(statement_); }
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        Statement& Bind(int index, std::int64_t value) {
            Check(sqlite3_bind_int64(statement_, index, value));
            return *this;
        }
        Statement& Bind(int index, const std::string& value) {
            Check(sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                                    SQLITE_TRANSIENT));
            return *this;
        }
        template <typename T>
        Statement& Bind(int index, const std::optional<T>& value) {
            if (value)
                return Bind(index, *value);
            Check(sqlite3_bind_null(statement_, index));
            return *this;
        }
        Statement& Bind(int index, double value) {
            Check(sqlite3_bind_double(statement_, index, value));
            return *this;
        }
        // True while there is a row.
        bool Step() {
            const int code = sqlite3_step(statement_);
            if (code == SQLITE_ROW)
                return true;
            if (code == SQLITE_DONE)
                return false;
            throw SqlError(code, sqlite3_errmsg(db_));
        }
        void Reset() {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
        bool IsNull(int column) const {
            return sqlite3_column_type(statement_, column) == SQLITE_NULL;
        }
        std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
        double Real(int column) const { return sqlite3_column_double(statement_, column); }
        std::string Text(int column) const {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
            return text ? std::string(text, static_cast<std::size_t>(
                                                sqlite3_column_bytes(statement_, column)))
                        : std::string();
        }
        std::optional<std::int64_t> OptionalInt(int column) const {
            return IsNull(column) ? std::nullopt : std::optional(Int(column));
        }
        std::optional<double> OptionalReal(int column) const {
            return IsNull(column) ? std::nullopt : std::optional(Real(column));
        }

      private:
        void Check(int code) {
            if (code != SQLITE_OK)
                throw SqlError(code, sqlite3_errmsg(db_));
        }
        sqlite3* db_;
        sqlite3_stmt* statement_ = nullptr;
    };

    int Pragma(const char* sql) {
        Statement statement(*this, sql);
        return statement.Step() ? static_cast<int>(statement.Int(0)) : 0;
    }

    // Commits when it goes out of scope normally; rolls back when an exception leaves it.
    class WriteTransaction {
      public:
        explicit WriteTransaction(IndexDatabase& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }
        ~WriteTransaction() {
            if (!done_)
                sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        WriteTransaction(const WriteTransaction&) = delete;
        WriteTransaction& operator=(const WriteTransaction&) = delete;
        void Commit() {
            db_.Exec("COMMIT");
            done_ = true;
        }

      private:
        IndexDatabase& db_;
        bool done_ = false;
    };

    sqlite3* Handle() { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

namespace {

// True when the database file is shorter than the page count its header records (cut short by
// a full disk, a crash of the file system or a copy), or too short to hold a header at all.
// The header is read through the connection's own file handle: SQLite's locks are POSIX record
// locks, which a process loses on every descriptor of the file as soon as it closes any one of
// them, so opening and closing the file beside a connection would leave other processes free to
// reset the write-ahead log under it.
bool LooksCutShort(IndexDatabase& db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.Handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr)
        return false;
    sqlite3_int64 size = 0;
    if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size == 0)
        return false;  // SQLite creates it, or says why it cannot
    unsigned char header[100];
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK)
        return true;  // shorter than a header, or unreadable: let the check say which
    auto big = [&header](int at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | header[at + i];
        return value;
    };
    std::uint64_t pageSize = big(16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    // The page count is only kept up to date while the change counter matches its copy.
    if (big(24, 4) != big(92, 4))
        return false;
    return static_cast<std::uint64_t>(size) < big(28, 4) * pageSize;
}

// True when the index holds the table with exactly kSchema's columns and its indexes.
// `withoutDigest`: the shape of version 4, whose records had no digest column.
bool HasIndexShape(IndexDatabase& db, bool withoutDigest = false) {
    std::vector<std::string> columns;
    {
        IndexDatabase::Statement info(db, "PRAGMA table_info(records)");
        while (info.Step())
            columns.push_back(info.Text(1));
    }
    if (!std::equal(columns.begin(), columns.end(), std::begin(kColumnNames),
                    std::end(kColumnNames) - (withoutDigest ? 1 : 0)))
        return false;
    IndexDatabase::Statement indexes(
        db,
        "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='records' AND "
        "name IN ('records_by_pid', 'records_unreadable', 'records_by_last')");
    if (!indexes.Step() || indexes.Int(0) != static_cast<std::int64_t>(std::size(kIndexNames)))
        return false;
    IndexDatabase::Statement journals(
        db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='journals'");
    return journals.Step() && journals.Int(0) == 1;
}

// Opens the index file and makes sure it is a sound index of this version, creating the table
// in an empty file and starting afresh over another version's. Throws SqlError; damaged() for
// a file that is not a sound database. `rebuilt` says why an existing index was dropped.
std::unique_ptr<IndexDatabase> OpenChecked(const std::string& file, std::string& rebuilt) {
    auto db = std::make_unique<IndexDatabase>(file);
    {
        IndexDatabase::Statement wal(*db, "PRAGMA journal_mode=WAL");
        while (wal.Step()) {
        }
    }
    db->Exec("PRAGMA synchronous=NORMAL");
    if (LooksCutShort(*db)) {
        // A damaged page may pass ordinary queries; the check reads them all. It costs a read of
        // the whole index, so it runs only when the file is shorter than its header says; any
        // other damage shows as an error on use, and the index is then built again.
        IndexDatabase::Statement check(*db, "PRAGMA quick_check");
        while (check.Step())
            if (check.Text(0) != "ok")
                throw SqlError(SQLITE_CORRUPT, check.Text(0));
    }
    IndexDatabase::WriteTransaction transaction(*db);
    int version = db->Pragma("PRAGMA user_version");
    const int application = db->Pragma("PRAGMA application_id");
    if (version == 4 && application == kApplicationId && HasIndexShape(*db, true)) {
        // Version 4 lacked the records' digests: the column is added (its rows read the
        // record when they need it) rather than the index built again, which would forget
        // the longest journals it has seen.
        db->Exec("ALTER TABLE records ADD COLUMN digest TEXT");
        db->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        version = kSchemaVersion;
    }
    if (version == kSchemaVersion && application == kApplicationId) {
        if (HasIndexShape(*db)) {
            transaction.Commit();
            return db;
        }
        rebuilt = "a table, column or index of it was missing";
    }
    std::vector<std::string> tables;
    {
        IndexDatabase::Statement list(
            *db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
        while (list.Step())
            tables.push_back(list.Text(0));
    }
    if (!tables.empty() && rebuilt.empty())
        rebuilt = application == kApplicationId && version > kSchemaVersion
                      ? "it was made by a newer version of Halvik"
                  : application == kApplicationId ? "it was made by an older version of Halvik"
                                                  : "it was not a Halvik records index";
    for (const std::string& table : tables)
        db->Exec(("DROP TABLE IF EXISTS \"" + table + "\"").c_str());
    db->Exec(kSchema);
    db->Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    db->Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    transaction.Commit();
    return db;
}

void RemoveIndexFiles(const fs::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((file.string() + suffix).c_str());
}

// Makes the index's place safe to open, with the lock held: the index is a cache of Halvik's own,
// so a symbolic link at its name (or its journal's) is removed rather than followed into another
// file, and an index file with other hard links is left to them (dropping its tables would
// change the other names' database) and a new index made beside it. Says why the index was
// started afresh, or empty.
std::string ClearIndexPlace(const fs::path& file) {
    std::string why;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string name = file.string() + suffix;
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        if (::unlink(name.c_str()) != 0)
            continue;  // opening says why it cannot be used
        if (why.empty())
            why = "a symbolic link stood at " + name +
                  "; it was removed (what it named is "
                  "untouched)";
    }
    // The index and its journals belong together: none is kept beside a link's leftovers.
    if (!why.empty())
        RemoveIndexFiles(file);
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) {
        RemoveIndexFiles(file);
        why = "it had " + std::to_string(info.st_nlink) +
              " hard links, so it may be another program's database; that name was "
              "removed and the other names left as they are";
    }
    return why;
}

// The index file's identity, to tell when it was deleted or replaced under an open connection.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return std::pair(info.st_dev, info.st_ino);
}

RecordFacts FactsOfRow(const IndexDatabase::Statement& row) {
    RecordFacts facts;
    facts.name = row.Text(0);
    facts.size = row.Int(1);
    facts.modifiedNs = row.Int(2);
    facts.changedNs = row.Int(3);
    facts.inode = row.Int(4);
    facts.problem = row.Text(5);
    if (!facts.problem.empty())
        return facts;
    facts.pid = row.Text(6);
    facts.pidHex = row.Text(7);
    facts.firstReading = row.OptionalInt(8);
    facts.lastReading = row.OptionalInt(9);
    facts.announced = static_cast<int>(row.Int(10));
    facts.count = static_cast<int>(row.Int(11));
    facts.complete = row.Int(12) != 0;
    facts.intact = row.Int(13) != 0;
    facts.downloadedAt = row.Int(14);
    facts.host = row.Text(15);
    facts.unit = row.Text(16) == "F" ? TemperatureUnit::Fahrenheit : TemperatureUnit::Celsius;
    facts.maximum = row.OptionalReal(17);
    facts.minimum = row.OptionalReal(18);
    facts.mkt = row.OptionalReal(19);
    if (!row.IsNull(20))
        facts.verdict = row.Text(20);
    if (!row.IsNull(21))
        facts.profile = row.Text(21);
    return facts;
}

// `profileKey` unset: the record was not reviewed.
void BindFacts(IndexDatabase::Statement& insert, const std::string& folder, const RecordFacts& f,
               const std::optional<std::string>& profileKey, const std::string& digest) {
    insert.Bind(24, profileKey);
    if (!digest.empty())
        insert.Bind(25, digest);
    insert.Bind(1, folder).Bind(2, f.name).Bind(3, f.size).Bind(4, f.modifiedNs);
    insert.Bind(5, f.changedNs).Bind(6, f.inode);
    if (!f.problem.empty()) {
        insert.Bind(7, f.problem);
        return;  // the rest stays NULL
    }
    insert.Bind(8, f.pid).Bind(9, f.pidHex).Bind(10, f.firstReading).Bind(11, f.lastReading);
    insert.Bind(12, std::int64_t{f.announced}).Bind(13, std::int64_t{f.count});
    insert.Bind(14, std::int64_t{f.complete}).Bind(15, std::int64_t{f.intact});
    insert.Bind(16, f.downloadedAt).Bind(17, f.host);
    insert.Bind(18, std::string(f.unit == TemperatureUnit::Fahrenheit ? "F" : "C"));
    insert.Bind(19, f.maximum).Bind(20, f.minimum).Bind(21, f.mkt).Bind(22, f.verdict);
    insert.Bind(23, f.profile);
}

constexpr const char* kInsert =
    "INSERT OR REPLACE INTO records(folder, name, size, mtime_ns, ctime_ns, inode, problem, pid, "
    "pid_hex, first_reading, last_reading, announced, count, complete, intact, downloaded_at, "
    "host, unit, maximum, minimum, mkt, verdict, profile, profile_key, digest) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
    "?19, ?20, ?21, ?22, ?23, ?24, ?25)";

// The `.halvik` files of `folder` with their stat. Throws LibraryError when the folder cannot be
// listed to its end (so that nothing is dropped from the index for a listing cut short).
std::vector<std::pair<std::string, struct stat>> ListFolder(const fs::path& folder) {
    auto refuse = [&folder](int error) {
        return LibraryError("The records folder " + folder.string() +
                            " cannot be read: " + SystemReason(error));
    };
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        throw refuse(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::pair<std::string, struct stat>> files;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0)
                throw refuse(errno);
            break;
        }
        if (!IsRecordName(entry->d_name))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0) {
            if (errno == ENOENT &&
                ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;  // removed since it was listed
            info = {};     // read below, which says why it cannot be
        }
        files.emplace_back(entry->d_name, info);
    }
    return files;
}

}  // namespace

std::optional<std::string> CardPidInName(std::string_view pid) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr std::size_t kPidBytes = 5;
    std::string hex;
    if (pid.find_first_of(" \t") == std::string_view::npos) {
        if (pid.size() != 2 * kPidBytes)
            return std::nullopt;
        for (const char c : pid) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return hex;
    }
    std::size_t at = 0;
    while (at < pid.size()) {
        const std::size_t start = pid.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(pid.find_first_of(" \t", start), pid.size());
        const std::string_view number = pid.substr(start, end - start);
        if (number.size() > 3 || number.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const int value = std::stoi(std::string(number));
        if (value > 255)
            return std::nullopt;
        hex += kHex[value >> 4];
        hex += kHex[value & 0x0F];
        at = end;
    }
    if (hex.size() != 2 * kPidBytes)
        return std::nullopt;
    return hex;
}

std::string PidAsInName(const std::string& pid) {
    return CardPidInName(pid).value_or("-");
}

fs::path RecordsIndexPath() {
    return HalvikCacheFolder() / "records-index.sqlite";
}

RecordFacts ReadRecordFacts(const fs::path& folder, const std::string& name,
                            const std::optional<fs::path>& profileFolder) {
    CardProfiles profiles(profileFolder);
    struct stat info {};
    if (::stat((folder / name).c_str(), &info) != 0) {
        RecordFacts facts;
        facts.name = name;
        facts.problem =
            "Cannot open the record " + (folder / name).string() + ": " + SystemReason(errno);
        return facts;
    }
    if (auto facts = ReadFacts(folder, name, info, profiles))
        return *facts;
    RecordFacts gone;
    gone.name = name;
    gone.problem =
        "Cannot open the record " + (folder / name).string() + ": " + SystemReason(ENOENT);
    return gone;
}

RecordsIndex::RecordsIndex(fs::path indexFile, fs::path folder,
                           std::optional<fs::path> profileFolder)
    : indexFile_(std::move(indexFile)),
      folder_(std::move(folder)),
      profileFolder_(std::move(profileFolder)) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(folder_, error), error);
    folderKey_ = error ? fs::absolute(folder_).lexically_normal().string() : canonical.string();

    fs::create_directories(indexFile_.parent_path(), error);
    try {
        OpenOnDisk(false);
    } catch (const SqlError& failure) {
        HoldInMemory(failure.what());
    }
}

void RecordsIndex::OpenOnDisk(bool removeFirst) {
    std::string lockNote;
    OpenLock lock(indexFile_.string() + ".lock", &lockNote);
    if (!lockNote.empty())
        notes_.push_back(lockNote);
    if (removeFirst)
        RemoveIndexFiles(indexFile_);
    if (std::string why = ClearIndexPlace(indexFile_); !why.empty())
        rebuilt_ = why;
    try {
        db_ = OpenChecked(indexFile_.string(), rebuilt_);
    } catch (const SqlError& damage) {
        if (!damage.damaged())
            throw;
        rebuilt_ = std::string("it was damaged (") + damage.what() + ")";
        db_.reset();
        RemoveIndexFiles(indexFile_);
        db_ = OpenChecked(indexFile_.string(), rebuilt_);
    }
    const auto identity = FileIdentity(indexFile_);
    indexDevice_ = identity ? static_cast<std::int64_t>(identity->first) : -1;
    indexInode_ = identity ? static_cast<std::int64_t>(identity->second) : -1;
}

bool RecordsIndex::SameIndexFile() const {
    const auto identity = FileIdentity(indexFile_);
    return identity && static_cast<std::int64_t>(identity->first) == indexDevice_ &&
           static_cast<std::int64_t>(identity->second) == indexInode_;
}

void RecordsIndex::HoldInMemory(const std::string& reason) {
    // The index is only a cache: without a place to keep it, it lives for this run. Closing the
    // connection lets SQLite fold its write-ahead log back and remove it; a log left by a
    // transaction that found no room holds nothing committed.
    db_.reset();
    {
        const std::string wal = indexFile_.string() + "-wal";
        struct stat info {
        }, index{};
        if (::lstat(wal.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::lstat(indexFile_.c_str(), &index) == 0 && S_ISREG(index.st_mode)) {
            try {
                OpenLock lock(indexFile_.string() + ".lock");
                // Whoever else has the index open keeps its log; alone, the log is replayed
                // into the index (nothing then to lose) or, with no room even for that, kept.
                sqlite3* check = nullptr;
                if (sqlite3_open_v2(indexFile_.c_str(), &check,
                                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                    nullptr) == SQLITE_OK)
                    sqlite3_exec(check, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr,
                                 nullptr);
                sqlite3_close_v2(check);
            } catch (const SqlError&) {
                // No lock: the log stays for whoever holds the index.
            }
        }
    }
    inMemory_ = "The records index " + indexFile_.string() + " cannot be kept (" + reason +
                "); it is held in memory for now.";
    std::string ignored;
    db_ = OpenChecked(":memory:", ignored);
}

RecordsIndex::~RecordsIndex() = default;

namespace {

IndexUpdate Synchronise(IndexDatabase& db, const std::string& folderKey, const fs::path& folder,
                        CardProfiles& profiles, bool forget) {
    struct Known {
        RecordFacts facts;  // name, size and times, and the pid
        bool readable = false;
        std::optional<std::string> profileKey;
    };
    std::map<std::string, Known> known;
    if (!forget) {
        IndexDatabase::Statement rows(db,
                                      "SELECT name, size, mtime_ns, ctime_ns, inode, problem, pid, "
                                      "profile_key FROM records WHERE folder=?1");
        rows.Bind(1, folderKey);
        while (rows.Step()) {
            Known row;
            row.facts.name = rows.Text(0);
            row.facts.size = rows.Int(1);
            row.facts.modifiedNs = rows.Int(2);
            row.facts.changedNs = rows.Int(3);
            row.facts.inode = rows.Int(4);
            row.readable = rows.IsNull(5);
            row.facts.pid = rows.Text(6);
            if (!rows.IsNull(7))
                row.profileKey = rows.Text(7);
            known.emplace(row.facts.name, std::move(row));
        }
    }

    IndexUpdate update;
    std::vector<RecordFacts> fresh;
    std::vector<std::string> digests;  // fresh's
    for (const auto& [name, info] : ListFolder(folder)) {
        RecordFacts seen;
        TakeStat(seen, info);
        const auto found = known.find(name);
        if (found != known.end()) {
            const Known row = std::move(found->second);
            known.erase(found);
            if (SameFile(row.facts, seen)) {
                // The file is as indexed; its verdict may not be, when its card's profile changed.
                if (!row.readable || !profiles.Active() ||
                    row.profileKey == profiles.Key(row.facts.pid))
                    continue;
                ++update.reviewed;
            } else {
                ++update.changed;
            }
        } else {
            ++update.added;
        }
        std::string digest;
        if (auto facts = ReadFacts(folder, name, info, profiles, &digest)) {
            fresh.push_back(std::move(*facts));
            digests.push_back(std::move(digest));
        }
    }
    update.removed = static_cast<int>(known.size());

    // Most updates find nothing to write: they then take no write lock at all.
    if (!forget && fresh.empty() && known.empty())
        return update;
    IndexDatabase::WriteTransaction transaction(db);
    if (forget) {
        IndexDatabase::Statement drop(db, "DELETE FROM records WHERE folder=?1");
        drop.Bind(1, folderKey);
        drop.Step();
    }
    IndexDatabase::Statement insert(db, kInsert);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const RecordFacts& facts = fresh[i];
        BindFacts(insert, folderKey, facts, profiles.Key(facts.pid), digests[i]);
        insert.Step();
        insert.Reset();
    }
    // Only the row as it was seen: another process may have indexed a new file by that name.
    IndexDatabase::Statement remove(
        db,
        "DELETE FROM records WHERE folder=?1 AND name=?2 AND size=?3 AND "
        "mtime_ns=?4 AND ctime_ns=?5 AND inode=?6");
    for (const auto& [name, row] : known) {
        const RecordFacts& facts = row.facts;
        remove.Bind(1, folderKey).Bind(2, name).Bind(3, facts.size).Bind(4, facts.modifiedNs);
        remove.Bind(5, facts.changedNs).Bind(6, facts.inode);
        remove.Step();
        remove.Reset();
    }
    transaction.Commit();
    return update;
}

// What the journal beside a record looks like on disk: the record's stat and each entry file's
// name and stat, in name order; empty when the record has no journal folder. A journal is
// checked again only when this changed.
std::string JournalFingerprint(const fs::path& folder, const std::string& name,
                               const struct stat& recordInfo) {
    const fs::path journal = JournalFolderOf(folder / name);
    DIR* dir = ::opendir(journal.c_str());
    if (dir == nullptr)
        return errno == ENOENT ? std::string() : "unreadable " + std::to_string(errno);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::string> items;
    for (const dirent* entry; (entry = ::readdir(dir)) != nullptr;) {
        const std::string file = entry->d_name;
        if (file == "." || file == "..")
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        items.push_back(file + ":" + std::to_string(info.st_size) + ":" +
                        std::to_string(Nanoseconds(info.st_mtim)) + ":" +
                        std::to_string(Nanoseconds(info.st_ctim)) + ":" +
                        std::to_string(info.st_ino));
    }
    std::sort(items.begin(), items.end());
    std::string fingerprint = std::to_string(recordInfo.st_size) + ":" +
                              std::to_string(Nanoseconds(recordInfo.st_mtim)) + ":" +
                              std::to_string(Nanoseconds(recordInfo.st_ctim)) + "|";
    for (const std::string& item : items)
        fingerprint += item + "/";
    return fingerprint;
}

struct JournalRow {
    std::string fingerprint;
    std::int64_t entries = 0;
    std::string head;
    std::int64_t faults = 0;
    std::optional<std::string> firstFault;
    std::int64_t longest = 0;
    std::string longestHead;
};

// Checks the journals that changed since the index last saw them and remembers, for each
// record, the longest journal seen and its head (kept across reindexing: only the files change
// it). Returns how many journals were checked.
int SynchroniseJournals(IndexDatabase& db, const std::string& folderKey, const fs::path& folder) {
    std::map<std::string, JournalRow> known;
    {
        IndexDatabase::Statement rows(db,
                                      "SELECT name, fingerprint, entries, head, faults, "
                                      "first_fault, longest, longest_head FROM journals "
                                      "WHERE folder=?1");
        rows.Bind(1, folderKey);
        while (rows.Step()) {
            JournalRow row{rows.Text(1), rows.Int(2), rows.Text(3), rows.Int(4),
                           std::nullopt, rows.Int(6), rows.Text(7)};
            if (!rows.IsNull(5))
                row.firstFault = rows.Text(5);
            known.emplace(rows.Text(0), std::move(row));
        }
    }
    // The digests of the records as indexed, so that a journal is checked without reading its
    // record again when the record file is still the one indexed.
    struct IndexedRecord {
        RecordFacts stat;
        std::string digest;
    };
    std::map<std::string, IndexedRecord> indexed;
    {
        IndexDatabase::Statement rows(db,
                                      "SELECT name, size, mtime_ns, ctime_ns, inode, digest FROM "
                                      "records WHERE folder=?1 AND digest IS NOT NULL");
        rows.Bind(1, folderKey);
        while (rows.Step()) {
            IndexedRecord row;
            row.stat.size = rows.Int(1);
            row.stat.modifiedNs = rows.Int(2);
            row.stat.changedNs = rows.Int(3);
            row.stat.inode = rows.Int(4);
            row.digest = rows.Text(5);
            indexed.emplace(rows.Text(0), std::move(row));
        }
    }
    // Each journal is read and checked on its own, so the checks share out over the cores; the
    // rows are written in the folder's order afterwards.
    const std::vector<std::pair<std::string, struct stat>> listing = ListFolder(folder);
    std::vector<std::optional<JournalRow>> checked(listing.size());
    auto checkOne = [&](std::size_t i) {
        const auto& [name, info] = listing[i];
        const std::string fingerprint = JournalFingerprint(folder, name, info);
        const auto found = known.find(name);
        if (found != known.end() ? found->second.fingerprint == fingerprint : fingerprint.empty())
            return;
        JournalRow row;
        row.fingerprint = fingerprint;
        if (!fingerprint.empty()) {
            try {
                RecordFacts seen;
                TakeStat(seen, info);
                const auto record = indexed.find(name);
                const std::string digest =
                    record != indexed.end() && SameFile(record->second.stat, seen)
                        ? record->second.digest
                        : RecordDigest(LoadRecord(folder / name).record);
                const JournalCheck check = CheckJournal(JournalFolderOf(folder / name), digest);
                row.entries = check.highest;
                row.head = check.head();
                row.faults = static_cast<std::int64_t>(check.faults.size());
                if (!check.faults.empty())
                    row.firstFault = check.faults.front().message;
            } catch (const RecordError& e) {
                row.faults = 1;
                row.firstFault = e.what();
            }
        }
        if (found != known.end()) {
            row.longest = found->second.longest;
            row.longestHead = found->second.longestHead;
        }
        // The head is remembered with the longest length; a journal back at that length with
        // another head was rewritten, and stays said until it grows past it.
        if (row.faults == 0 && (row.entries > row.longest || row.longestHead.empty())) {
            row.longest = row.entries;
            row.longestHead = row.head;
        }
        checked[i] = std::move(row);
    };
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < listing.size();)
                checkOne(i);
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = listing.size();
        }
    };
    {
        const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        const std::size_t helpers = listing.size() < 64 ? 0 : cores - 1;
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < helpers; ++t)
            pool.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
    std::vector<std::pair<std::string, JournalRow>> fresh;
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (checked[i])
            fresh.emplace_back(listing[i].first, std::move(*checked[i]));
    if (fresh.empty())
        return 0;
    IndexDatabase::WriteTransaction transaction(db);
    IndexDatabase::Statement upsert(
        db,
        "INSERT INTO journals(folder, name, fingerprint, entries, head, faults, first_fault, "
        "longest, longest_head) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(folder, name) DO UPDATE SET fingerprint=?3, entries=?4, head=?5, "
        "faults=?6, first_fault=?7, longest=MAX(longest, ?8), "
        "longest_head=CASE WHEN ?8 > longest OR longest_head = '' THEN ?9 ELSE longest_head END");
    for (const auto& [name, row] : fresh) {
        upsert.Bind(1, folderKey).Bind(2, name).Bind(3, row.fingerprint).Bind(4, row.entries);
        upsert.Bind(5, row.head).Bind(6, row.faults).Bind(7, row.firstFault);
        upsert.Bind(8, row.longest).Bind(9, row.longestHead);
        upsert.Step();
        upsert.Reset();
    }
    transaction.Commit();
    return static_cast<int>(fresh.size());
}

// Sets the journal facts of `records` from the index.
void AddJournalFacts(IndexDatabase& db, const std::string& folderKey,
                     std::vector<RecordFacts>& records) {
    std::map<std::string, JournalRow> rows;
    IndexDatabase::Statement query(db,
                                   "SELECT name, entries, head, faults, first_fault, longest, "
                                   "longest_head FROM journals WHERE folder=?1");
    query.Bind(1, folderKey);
    while (query.Step()) {
        JournalRow row;
        row.entries = query.Int(1);
        row.head = query.Text(2);
        row.faults = query.Int(3);
        if (!query.IsNull(4))
            row.firstFault = query.Text(4);
        row.longest = query.Int(5);
        row.longestHead = query.Text(6);
        rows.emplace(query.Text(0), std::move(row));
    }
    for (RecordFacts& facts : records) {
        const auto found = rows.find(facts.name);
        if (found == rows.end())
            continue;
        const JournalRow& row = found->second;
        facts.journalEntries = row.entries;
        facts.journalHead = row.head;
        facts.journalLongest = row.longest;
        facts.journalFault = row.firstFault.value_or("");
        if (row.faults == 0 && row.entries < row.longest)
            facts.journalFault = "the journal got shorter: it had " + std::to_string(row.longest) +
                                 " entries (head " + row.longestHead.substr(0, 12) + "), now " +
                                 std::to_string(row.entries);
        else if (row.faults == 0 && row.entries == row.longest && row.head != row.longestHead)
            facts.journalFault = "the journal was rewritten: its head was " +
                                 row.longestHead.substr(0, 12) + ", now " + row.head.substr(0, 12);
    }
}

}  // namespace

IndexUpdate RecordsIndex::Update() {
    return Synchronised(false);
}

IndexUpdate RecordsIndex::Reindex() {
    return Synchronised(true);
}

IndexUpdate RecordsIndex::Synchronised(bool forget) {
    CardProfiles profiles(profileFolder_);
    std::string afresh;  // why the index was started afresh during this call
    if (inMemory_.empty() && !SameIndexFile()) {
        // Deleted or replaced since it was opened: what this connection would write is lost.
        afresh = "it was deleted or replaced while in use";
        db_.reset();
        try {
            OpenOnDisk(false);
        } catch (const SqlError& again) {
            HoldInMemory(again.what());
        }
    }
    for (int attempt = 0;; ++attempt) {
        try {
            IndexUpdate update = Synchronise(*db_, folderKey_, folder_, profiles, forget);
            update.journals = SynchroniseJournals(*db_, folderKey_, folder_);
            const std::string opened = std::exchange(rebuilt_, std::string());
            update.rebuilt = !afresh.empty() ? afresh : forget ? "as asked" : opened;
            return update;
        } catch (const SqlError& failure) {
            auto refuse = [&] {
                return LibraryError("The records index " + indexFile_.string() + " cannot be " +
                                    (forget ? "rebuilt: " : "updated: ") + failure.what());
            };
            if (!inMemory_.empty() || attempt >= 2)
                throw refuse();
            if (failure.full()) {
                // As for a cache that cannot be kept: this run's listing from memory.
                HoldInMemory(failure.what());
                continue;
            }
            const bool replaced = !SameIndexFile();
            if (!failure.damaged() && !replaced)
                throw refuse();
            // Damaged, or deleted or replaced while in use: start afresh once.
            afresh = failure.damaged() ? std::string("it was damaged (") + failure.what() + ")"
                                       : std::string("it was deleted or replaced while in use");
            db_.reset();
            try {
                OpenOnDisk(failure.damaged());
            } catch (const SqlError& again) {
                HoldInMemory(again.what());
            }
        }
    }
}

std::vector<RecordFacts> RecordsIndex::List(const RecordFilter& filter) const {
    std::string sql = std::string("SELECT ") + kColumns + " FROM records WHERE folder=?1";
    std::string where;
    if (filter.pid)
        where += " AND pid_hex=?2";
    // A card's records are few beside a date range's: the unary + keeps the planner on the
    // card's index then.
    const std::string dates = filter.pid ? " AND +" : " AND ";
    if (filter.since)
        where += dates + "last_reading>=?4";
    if (filter.until)
        where += dates + "first_reading<=?5";
    if (filter.verdict)
        where += " AND verdict=?6";
    if (filter.incompleteOnly)
        where += " AND complete=0";
    if (filter.changedOnly)
        where += " AND intact=0";
    // Unreadable records pass every filter; asked for apart, so that the filters' own terms
    // can use the table's indexes.
    if (!where.empty())
        sql =
            "SELECT * FROM (" + sql + " AND problem IS NULL" + where + " UNION ALL SELECT " +
            kColumns +
            " FROM records INDEXED BY records_unreadable WHERE folder=?1 AND problem IS NOT NULL)";
    sql +=
        " ORDER BY problem IS NOT NULL, last_reading IS NULL, last_reading DESC, "
        "downloaded_at DESC, name";
    try {
        IndexDatabase::Statement query(*db_, sql);
        query.Bind(1, folderKey_);
        if (filter.pid)
            query.Bind(2, PidAsInName(*filter.pid));
        if (filter.since)
            query.Bind(4, *filter.since);
        if (filter.until)
            query.Bind(5, *filter.until);
        if (filter.verdict)
            query.Bind(6, *filter.verdict);
        std::vector<RecordFacts> records;
        while (query.Step())
            records.push_back(FactsOfRow(query));
        AddJournalFacts(*db_, folderKey_, records);
        return records;
    } catch (const SqlError& failure) {
        throw LibraryError("The records index " + indexFile_.string() +
                           " cannot be read: " + failure.what());
    }
}

}  // namespace halvik

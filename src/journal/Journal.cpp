// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include <charconv>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "Version.h"
#include "fileio/OutputFile.h"
#include "fileio/PublishFile.h"
#include "records/Record.h"

namespace halvik {

namespace {

namespace fs = std::filesystem;

// How often an append reads the journal again after losing the race for a number.
constexpr int kMaxAppendAttempts = 10000;

// The entry number a file name stands for ("000012.json": 12), or 0 for another name.
std::int64_t NumberOfName(const std::string& name) {
    constexpr std::string_view kSuffix = ".json";
    if (!name.ends_with(kSuffix))
        return 0;
    const std::string digits = name.substr(0, name.size() - kSuffix.size());
    if (digits.size() < 6 || digits.size() > 15)
        return 0;
    for (char c : digits)
        if (c < '0' || c > '9')
            return 0;
    std::int64_t number = 0;  // at most 15 digits: from_chars cannot overflow here
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

// What a file looked like when it was read: a change to its bytes changes its ctime at least.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The clock the kernel stamps file times from (it lags the precise clock by up to a tick).
std::int64_t CoarseNowNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The text of the file `name` in the folder `dirFd`, or an error sentence in `problem`;
// `stamp` is its stat when it was opened.
std::string ReadEntryFile(int dirFd, const std::string& name, std::string& problem,
                          FileStamp& stamp) {
    const int fd =
        ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        problem = errno == ELOOP ? "it is a symbolic link, not an entry file"
                                 : "it cannot be read: " + SystemReason(errno);
        return {};
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "it is not a regular file";
    } else if (static_cast<std::uintmax_t>(info.st_size) > kMaxEntryFileSize) {
        problem = "it is larger than the " + std::to_string(kMaxEntryFileSize) +
                  " bytes an entry can take";
    } else {
        stamp = StampOf(info);
        text.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t size = 0;
        while (size < text.size()) {
            const std::size_t asked = text.size() - size;
            const ssize_t n = ::read(fd, text.data() + size, asked);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = "it cannot be read: " + SystemReason(errno);
                break;
            }
            if (n == 0)
                break;
            size += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < asked)
                break;  // a short read of a regular file: its end
        }
        text.resize(size);
    }
    ::close(fd);
    return text;
}

// Entries this process read and found whole (parsed, digest right, naming the record), per
// journal folder, so that an append need not read and parse every entry again. An entry is
// taken from here without reading its file only when the file's stamp is unchanged and its
// ctime is older than the moment it was read: any later change to the file (a write, a rename
// over it, a new file under the name) gives it a ctime at or after that moment. An entry
// whose stamp could be that of a later change is read again and taken from here only when
// its bytes are the same. The chain (numbers, prev, record, corrections) is always checked
// again over all entries.
struct RememberedEntry {
    FileStamp stamp;
    std::int64_t readAtNs = 0;  // the coarse clock before the file was opened
    std::string text;
    JournalEntry entry;
};
struct RememberedJournal {
    std::string recordDigest;
    std::map<std::int64_t, std::shared_ptr<const RememberedEntry>> entries;
    std::uint64_t lastUse = 0;
};

// A few journals at a time: a window or a command works on one record at a time.
constexpr std::size_t kRememberedJournals = 16;

class JournalMemory {
  public:
    // A copy of what is remembered of `folder` for `recordDigest`.
    RememberedJournal Recall(const std::string& folder, const std::string& recordDigest) {
        std::lock_guard lock(mutex_);
        const auto found = journals_.find(folder);
        if (found == journals_.end() || found->second.recordDigest != recordDigest)
            return {recordDigest, {}, 0};
        found->second.lastUse = ++uses_;
        return found->second;
    }
    void Keep(const std::string& folder, RememberedJournal journal) {
        std::lock_guard lock(mutex_);
        journal.lastUse = ++uses_;
        journals_[folder] = std::move(journal);
        while (journals_.size() > kRememberedJournals) {
            auto oldest = journals_.begin();
            for (auto it = journals_.begin(); it != journals_.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            journals_.erase(oldest);
        }
    }

  private:
    std::mutex mutex_;
    std::map<std::string, RememberedJournal> journals_;
    std::uint64_t uses_ = 0;
};

JournalMemory& Memory() {
    static JournalMemory memory;
    return memory;
}

std::string MemoryKey(const fs::path& folder) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error);
    return (error ? folder : absolute).lexically_normal().string();
}

// The fields a correction may give for an entry of `kind`.
const std::set<std::string>& CorrectableFields(EntryKind kind) {
    static const std::set<std::string> acknowledge = {"reason", "reason_label", "decision",
                                                      "comment"};
    static const std::set<std::string> signOff = {"meaning", "comment"};
    static const std::set<std::string> none;
    return kind == EntryKind::Acknowledge ? acknowledge
           : kind == EntryKind::SignOff   ? signOff
                                          : none;
}

// Makes a new name in `folder` (the journal folder itself) last through a power cut.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);  // some file systems cannot sync a folder
        ::close(fd);
    }
}

std::string Sanitised(std::string text) {
    bool clean = IsUtf8(text);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            clean = false;
    }
    if (clean && text.find("\xC2\x80") == std::string::npos)
        return text;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F)
            c = '?';
    }
    return text;
}

}  // namespace

std::string CorrectionProblem(const JournalEntry& correction,
                              const std::vector<JournalEntry>& earlier) {
    const std::string number = correction.Field("corrects");
    const auto target = std::find_if(earlier.begin(), earlier.end(), [&](const JournalEntry& e) {
        return std::to_string(e.sequence) == number && e.sequence < correction.sequence;
    });
    if (target == earlier.end())
        return "it corrects entry " + number + ", which is not in the journal before it";
    if (target->kind == EntryKind::Correction)
        return "it corrects entry " + number + ", which is itself a correction";
    for (const auto& [name, value] : correction.fields)
        if (name != "corrects" && name != "why" && !CorrectableFields(target->kind).contains(name))
            return "it gives a field \"" + name + "\" that entry " + number + " (" +
                   EntryKindText(target->kind) + ") does not have";
    return {};
}

fs::path JournalFolderOf(const fs::path& recordPath) {
    fs::path folder = recordPath;
    folder.replace_extension(".journal");
    return folder;
}

std::string EntryFileName(std::int64_t sequence) {
    std::string digits = std::to_string(sequence);
    if (digits.size() < 6)
        digits.insert(0, 6 - digits.size(), '0');
    return digits + ".json";
}

JournalCheck CheckJournal(const fs::path& folder, const std::string& recordDigest,
                          EntryReading reading) {
    JournalCheck check;
    struct stat folderInfo {};
    if (::lstat(folder.c_str(), &folderInfo) != 0)
        return check;  // a missing journal (an unreadable place shows when an entry is added)
    check.exists = true;
    auto fault = [&check](std::int64_t sequence, const std::string& file, const std::string& what) {
        check.faults.push_back(
            {sequence,
             (sequence > 0 ? "entry " + std::to_string(sequence) + " (" + file + ")" : file) +
                 ": " + what});
    };
    if (!S_ISDIR(folderInfo.st_mode)) {
        fault(0, EscapedName(folder.string()), "the journal is not a folder");
        return check;
    }
    const int dirFd =
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    DIR* dir = dirFd < 0 ? nullptr : ::fdopendir(dirFd);
    if (dir == nullptr) {
        const int error = errno;
        if (dirFd >= 0)
            ::close(dirFd);
        fault(0, EscapedName(folder.string()),
              "the journal folder cannot be read: " + SystemReason(error));
        return check;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::set<std::int64_t> numbers;
    errno = 0;
    for (const dirent* item; (item = ::readdir(dir)) != nullptr; errno = 0) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        if (name.starts_with('.') && name.ends_with(".tmp"))
            continue;  // a write in progress, or one that was killed
        const std::int64_t number = NumberOfName(name);
        if (number == 0 || EntryFileName(number) != name) {
            fault(0, EscapedName(name), "a file in the journal folder that is not an entry");
            continue;
        }
        numbers.insert(number);
    }
    if (errno != 0) {
        fault(0, EscapedName(folder.string()),
              "the journal folder cannot be read: " + SystemReason(errno));
        return check;
    }
    const bool remembering = reading == EntryReading::TrustRemembered;
    const std::string memoryKey = remembering ? MemoryKey(folder) : std::string();
    RememberedJournal remembered;
    RememberedJournal learnt{recordDigest, {}, 0};
    if (remembering)
        remembered = Memory().Recall(memoryKey, recordDigest);
    check.highest = numbers.empty() ? 0 : *numbers.rbegin();
    // The previous entry's digest, when it could be read.
    std::optional<std::string> previous;
    for (std::int64_t n = 1; n <= check.highest; ++n) {
        const std::string file = EntryFileName(n);
        if (!numbers.contains(n)) {
            fault(n, file,
                  "missing: the journal has entries up to " + std::to_string(check.highest) +
                      " but not this one");
            previous.reset();
            continue;
        }
        const auto known = remembering ? remembered.entries.find(n) : remembered.entries.end();
        std::optional<JournalEntry> trusted;
        bool digestWrong = false;
        if (known != remembered.entries.end() &&
            known->second->stamp.changedNs < known->second->readAtNs) {
            struct stat info {};
            if (::fstatat(dirFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(info.st_mode) && StampOf(info) == known->second->stamp) {
                trusted = known->second->entry;
                learnt.entries.emplace(n, known->second);
            }
        }
        if (!trusted) {
            const std::int64_t readAt = remembering ? CoarseNowNs() : 0;
            std::string problem;
            FileStamp stamp;
            std::string text = ReadEntryFile(dirFd, file, problem, stamp);
            if (!problem.empty()) {
                fault(n, file, problem);
                previous.reset();
                continue;
            }
            if (known != remembered.entries.end() && known->second->text == text) {
                trusted = known->second->entry;
            } else {
                JournalEntry entry;
                try {
                    entry = ParseEntry(text, file);
                } catch (const JournalError& e) {
                    fault(n, file, e.what());
                    previous.reset();
                    continue;
                }
                digestWrong = EntryDigest(entry) != entry.sha256;
                if (digestWrong || entry.record != recordDigest)
                    text.clear();  // not whole: never remembered
                trusted = std::move(entry);
            }
            if (remembering && !text.empty())
                learnt.entries.emplace(n, std::make_shared<const RememberedEntry>(RememberedEntry{
                                              stamp, readAt, std::move(text), *trusted}));
        }
        JournalEntry& entry = *trusted;
        if (entry.sequence != n)
            fault(n, file,
                  "the file holds entry " + std::to_string(entry.sequence) +
                      " (entries swapped or renamed)");
        if (digestWrong)
            fault(n, file, "changed after it was written (its digest does not match)");
        if (entry.record != recordDigest)
            fault(n, file,
                  "it belongs to another record (it names the record " +
                      entry.record.substr(0, 12) + "…, this record is " +
                      recordDigest.substr(0, 12) + "…)");
        if (previous && entry.prev != *previous)
            fault(n, file,
                  "its prev is not the digest of entry " + std::to_string(n - 1) +
                      " (an entry was removed, inserted or reordered before it)");
        if (entry.kind == EntryKind::Correction)
            if (const std::string why = CorrectionProblem(entry, check.entries); !why.empty())
                fault(n, file, why);
        previous = entry.sha256;
        check.entries.push_back(std::move(entry));
    }
    if (remembering)
        Memory().Keep(memoryKey, std::move(learnt));
    return check;
}

Signer CurrentSigner() {
    Signer signer;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0')
        throw JournalError("Your account (user id " + std::to_string(::geteuid()) +
                           ") is not in the system's user database, so a journal entry cannot "
                           "say who wrote it.");
    signer.account = Sanitised(found->pw_name);
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    signer.fullName = Sanitised(gecos.substr(0, gecos.find(',')));
    signer.host = LocalHostName();
    signer.programVersion = ProgramVersion();
    return signer;
}

JournalEntry NextEntry(const std::vector<JournalEntry>& before, const std::string& recordDigest,
                       const NewEntry& newEntry, const Signer& signer,
                       std::chrono::sys_seconds time) {
    JournalEntry entry;
    entry.sequence = before.empty() ? 1 : before.back().sequence + 1;
    entry.record = recordDigest;
    entry.prev = before.empty() ? std::string() : before.back().sha256;
    entry.time = time;
    entry.account = signer.account;
    entry.fullName = signer.fullName;
    entry.host = signer.host;
    entry.programVersion = signer.programVersion;
    entry.kind = newEntry.kind;
    entry.fields = newEntry.fields;
    entry = SealEntry(entry);
    if (entry.kind == EntryKind::Correction)
        if (const std::string why = CorrectionProblem(entry, before); !why.empty())
            throw JournalError("The correction cannot be written: " + why + ".");
    return entry;
}

JournalEntry AppendEntry(const fs::path& folder, const std::string& recordDigest,
                         const NewEntry& newEntry, const Signer& signer,
                         const std::function<std::chrono::sys_seconds()>& now) {
    const std::string folderName = EscapedName(folder.string());
    for (int attempt = 0; attempt < kMaxAppendAttempts; ++attempt) {
        const JournalCheck check =
            CheckJournal(folder, recordDigest, EntryReading::TrustRemembered);
        if (!check.intact()) {
            std::string list;
            for (std::size_t i = 0; i < check.faults.size() && i < 5; ++i)
                list += "\n  " + check.faults[i].message;
            throw JournalError("The journal " + folderName +
                               " fails its check, so nothing is added to it:" + list);
        }
        const JournalEntry entry = NextEntry(check.entries, recordDigest, newEntry, signer, now());
        const std::string text = EntryText(entry);
        if (!check.exists) {
            std::error_code error;
            if (fs::create_directory(folder, error))
                SyncFolder(folder.has_parent_path() ? folder.parent_path() : fs::path("."));
            if (error)
                throw JournalError("The journal " + folderName +
                                   " could not be created: " + SystemReason(error.value()));
        }
        try {
            if (PublishNewFile(folder / EntryFileName(entry.sequence), text))
                return entry;
        } catch (const OutputFileError& e) {
            throw JournalError("The journal entry " +
                               EscapedName((folder / EntryFileName(entry.sequence)).string()) +
                               " could not be written: " + e.Reason());
        }
        // Another writer took this number: read the journal again and take the next one.
    }
    throw JournalError("The journal " + folderName + " kept changing while an entry was added.");
}

JournalEntry AppendEntry(const fs::path& folder, const std::string& recordDigest,
                         const NewEntry& entry) {
    return AppendEntry(folder, recordDigest, entry, CurrentSigner(), [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    });
}

}  // namespace halvik

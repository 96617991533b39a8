// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Journal.h"

#include <charconv>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The file's text, or an error sentence in `problem`.
std::string ReadEntryFile(const fs::path& path, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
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
        text.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t size = 0;
        while (size < text.size()) {
            const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                problem = "it cannot be read: " + SystemReason(errno);
                break;
            }
            if (n == 0)
                break;
            size += static_cast<std::size_t>(n);
        }
        text.resize(size);
    }
    ::close(fd);
    return text;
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

// Why `correction` does not fit the entries before it, or empty.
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

JournalCheck CheckJournal(const fs::path& folder, const std::string& recordDigest) {
    JournalCheck check;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status))
        return check;
    check.exists = true;
    auto fault = [&check](std::int64_t sequence, const std::string& file, const std::string& what) {
        check.faults.push_back(
            {sequence,
             (sequence > 0 ? "entry " + std::to_string(sequence) + " (" + file + ")" : file) +
                 ": " + what});
    };
    if (!fs::is_directory(status)) {
        fault(0, EscapedName(folder.string()), "the journal is not a folder");
        return check;
    }
    std::set<std::int64_t> numbers;
    fs::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with('.') && name.ends_with(".tmp"))
            continue;  // a write in progress, or one that was killed
        const std::int64_t number = NumberOfName(name);
        if (number == 0 || EntryFileName(number) != name) {
            fault(0, EscapedName(name), "a file in the journal folder that is not an entry");
            continue;
        }
        numbers.insert(number);
    }
    if (error) {
        fault(0, EscapedName(folder.string()),
              "the journal folder cannot be read: " + SystemReason(error.value()));
        return check;
    }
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
        std::string problem;
        const std::string text = ReadEntryFile(folder / file, problem);
        if (!problem.empty()) {
            fault(n, file, problem);
            previous.reset();
            continue;
        }
        JournalEntry entry;
        try {
            entry = ParseEntry(text, file);
        } catch (const JournalError& e) {
            fault(n, file, e.what());
            previous.reset();
            continue;
        }
        if (entry.sequence != n)
            fault(n, file,
                  "the file holds entry " + std::to_string(entry.sequence) +
                      " (entries swapped or renamed)");
        if (EntryDigest(entry) != entry.sha256)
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

JournalEntry AppendEntry(const fs::path& folder, const std::string& recordDigest,
                         const NewEntry& newEntry, const Signer& signer,
                         const std::function<std::chrono::sys_seconds()>& now) {
    const std::string folderName = EscapedName(folder.string());
    for (int attempt = 0; attempt < kMaxAppendAttempts; ++attempt) {
        const JournalCheck check = CheckJournal(folder, recordDigest);
        if (!check.intact()) {
            std::string list;
            for (std::size_t i = 0; i < check.faults.size() && i < 5; ++i)
                list += "\n  " + check.faults[i].message;
            throw JournalError("The journal " + folderName +
                               " fails its check, so nothing is added to it:" + list);
        }
        JournalEntry entry;
        entry.sequence = check.highest + 1;
        entry.record = recordDigest;
        entry.prev = check.head();
        entry.time = now();
        entry.account = signer.account;
        entry.fullName = signer.fullName;
        entry.host = signer.host;
        entry.programVersion = signer.programVersion;
        entry.kind = newEntry.kind;
        entry.fields = newEntry.fields;
        entry = SealEntry(entry);
        if (entry.kind == EntryKind::Correction)
            if (const std::string why = CorrectionProblem(entry, check.entries); !why.empty())
                throw JournalError("The correction cannot be written: " + why + ".");
        const std::string text = EntryText(entry);
        std::error_code error;
        fs::create_directory(folder, error);
        if (error)
            throw JournalError("The journal " + folderName +
                               " could not be created: " + SystemReason(error.value()));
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

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvik {

// One entry of a record's review journal (docs/journal-format.md): who did what to the record's
// review, when and why, chained to the entry before it by that entry's digest.

enum class EntryKind { Acknowledge, SignOff, Correction };

// "acknowledge", "sign-off", "correction".
const char* EntryKindText(EntryKind kind);

inline constexpr int kJournalFormatVersion = 1;
// An entry file larger than this is refused unread.
inline constexpr std::uintmax_t kMaxEntryFileSize = 64 * 1024;
// The longest comment or reason text an entry takes, in UTF-8 bytes.
inline constexpr std::size_t kMaxEntryTextBytes = 8000;

struct JournalEntry {
    std::int64_t sequence = 0;  // 1 for the first entry
    std::string record;         // the record's digest
    std::string prev;           // the previous entry's digest; empty for the first
    std::chrono::sys_seconds time{};
    std::string account, fullName, host, programVersion;
    EntryKind kind = EntryKind::Acknowledge;
    std::map<std::string, std::string> fields;  // by name: the digest takes them in this order
    std::string sha256;                         // as stored (or as computed by SealEntry)

    // The field `name`, or empty.
    std::string Field(const std::string& name) const;
    bool operator==(const JournalEntry&) const = default;
};

// An entry that cannot be read or written. what() is a sentence for the user.
class JournalError : public std::runtime_error {
  public:
    explicit JournalError(const std::string& message) : std::runtime_error(message) {}
};

// The bytes the entry's digest is taken over: each item as "<UTF-8 length>:<item>\n".
std::string EntryDigestInput(const JournalEntry& entry);
// The SHA-256 (64 lowercase hex digits) of EntryDigestInput.
std::string EntryDigest(const JournalEntry& entry);
// The SHA-256 of `bytes` in lowercase hex.
std::string Sha256Text(std::string_view bytes);

// Empty when `entry` follows the format (its members' forms, its kind's fields and their
// values; the digest is not looked at); otherwise why not, in a few words.
std::string EntryProblem(const JournalEntry& entry);

// `entry` with its sha256 set to EntryDigest. Throws JournalError when EntryProblem is not
// empty.
JournalEntry SealEntry(JournalEntry entry);

// The file's text: one line of JSON and a LF. Throws JournalError when EntryProblem is not
// empty.
std::string EntryText(const JournalEntry& entry);

// Reads an entry from a file's text (its stored sha256 is kept as it is; compare it with
// EntryDigest). Throws JournalError naming `fileName` for anything that is not an entry of this
// format.
JournalEntry ParseEntry(std::string_view text, std::string_view fileName);

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "journal/JournalEntry.h"

namespace halvik {

// A record's journal on disk: the folder beside the record, reading and checking it whole, and
// appending an entry without ever overwriting one (docs/journal-format.md).

// The record `NAME.halvik`'s journal folder `NAME.journal` (the same folder).
std::filesystem::path JournalFolderOf(const std::filesystem::path& recordPath);

// The entry file's name for `sequence`: "000001.json".
std::string EntryFileName(std::int64_t sequence);

// One thing wrong with a journal, naming the entry it concerns.
struct JournalFault {
    std::int64_t sequence = 0;  // the entry concerned (0: the journal as a whole)
    std::string message;        // "entry 3 (000003.json): changed after it was written"
};

struct JournalCheck {
    bool exists = false;                // the folder exists
    std::vector<JournalEntry> entries;  // those that could be read, by number
    std::vector<JournalFault> faults;   // empty: the journal is intact
    std::int64_t highest = 0;           // the highest entry number among the files
    bool intact() const { return faults.empty(); }
    // The last entry's digest; empty for no entries.
    std::string head() const { return entries.empty() ? std::string() : entries.back().sha256; }
};

// How CheckJournal reads the entry files.
enum class EntryReading {
    // Every entry file is read, parsed and its digest worked out (verify, the index, a view).
    Everything,
    // As Everything, except that an entry this process already read and found whole is taken as
    // it was when its file is provably unchanged: same device, inode, size, mtime and ctime, and
    // a ctime older than that earlier read (so no later change can carry it); an entry whose
    // stamp is that recent is read again and compared byte for byte. What is read is
    // remembered for the next call (for a few journals). The chain itself (numbers, prev,
    // record, corrections) is checked over all entries each time. AppendEntry reads this way.
    TrustRemembered,
};

// Reads and checks the journal in `folder` for the record whose digest is `recordDigest`:
// numbers without a gap and matching their file names, each prev the previous entry's digest,
// each digest right, each naming `recordDigest`, corrections naming an earlier acknowledge or
// sign-off with fields that kind has. A missing folder is an empty, intact journal. Never
// throws for what it finds: each fault names its entry.
JournalCheck CheckJournal(const std::filesystem::path& folder, const std::string& recordDigest,
                          EntryReading reading = EntryReading::Everything);

// Why the correction `correction` does not fit the entries before it (`earlier`, by number): the
// entry it corrects missing or itself a correction, or a field that entry's kind does not have.
// Empty when it fits. AppendEntry asks it; so does a writer that builds entries elsewhere.
std::string CorrectionProblem(const JournalEntry& correction,
                              const std::vector<JournalEntry>& earlier);

// Who writes an entry, from where.
struct Signer {
    std::string account, fullName, host, programVersion;
};

// The account running this process (effective user) from the system's user database
// (getpwuid_r): its name and its full name (the GECOS field up to the first comma); this
// computer's host name and Halvik's version. A character an entry cannot hold is replaced by
// '?'. Throws JournalError when the account is not in the user database.
Signer CurrentSigner();

// What to append: the kind and its fields; the rest is filled in by AppendEntry.
struct NewEntry {
    EntryKind kind = EntryKind::Acknowledge;
    std::map<std::string, std::string> fields;
};

// The entry that follows `before` (an intact journal's entries, by number) in the journal of the
// record `recordDigest`: the next number, the last entry's digest as prev, signed by `signer`
// at `time`, sealed. Throws JournalError for an entry the format refuses or a correction that
// does not fit `before`. AppendEntry writes it to the files; the site store builds its entries
// the same way.
JournalEntry NextEntry(const std::vector<JournalEntry>& before, const std::string& recordDigest,
                       const NewEntry& entry, const Signer& signer, std::chrono::sys_seconds time);

// Appends `entry` to the journal in `folder` (created when missing) of the record with digest
// `recordDigest`, signed by `signer`, timed by `now` (UTC seconds). The journal is checked
// first (EntryReading::TrustRemembered); a journal with faults is not extended (JournalError
// lists them). A journal folder it creates is made durable in its parent folder too. The new entry
// takes the next number and the head as prev and is published without replacing any file; when
// another writer took the number meanwhile, the journal is read again and the next number
// tried. Returns the entry as written. Throws JournalError for an entry the format refuses, a
// correction of an entry that is not there, or a folder or file that cannot be written.
JournalEntry AppendEntry(const std::filesystem::path& folder, const std::string& recordDigest,
                         const NewEntry& entry, const Signer& signer,
                         const std::function<std::chrono::sys_seconds()>& now);
// The same, signed by CurrentSigner() at the system clock's time.
JournalEntry AppendEntry(const std::filesystem::path& folder, const std::string& recordDigest,
                         const NewEntry& entry);

}  // namespace halvik

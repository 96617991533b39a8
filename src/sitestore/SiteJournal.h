// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalEntry.h"
#include "sitestore/PgConnection.h"

namespace halvik {

// A record's review journal in the site store: the same entries as the files beside the record
// (docs/journal-format.md), one row each, its bytes exactly as the entry file holds them. The
// database keeps the chain from forking: an entry must name the current head.

// The entries of the record `recordDigest` in the store, by number, as the connection's role
// may see them (none when it may not see the record). Each is checked as a journal's entries
// are: its digest, its number, its prev and its record. Throws SiteError when the store cannot
// be reached, or when what it holds is not a whole chain (naming the entry).
std::vector<JournalEntry> StoreJournal(PgConnection& connection, const std::string& recordDigest);

// The store's entries of `recordDigest` with their bytes exactly as published, checked as
// StoreJournal checks them.
struct StoredEntry {
    JournalEntry entry;
    std::string bytes;  // the entry file's text
};
std::vector<StoredEntry> StoreJournalEntries(PgConnection& connection,
                                             const std::string& recordDigest);

// Appends `entry` to the journal of `recordDigest` in the store: the next number on the store's
// head, signed by `signer`, timed by `now`, sealed with the journal's own digest. When another
// writer took the head meanwhile (the database refuses the fork), the store's journal is read
// again and the entry built afresh on the new head, a few times. Returns the entry as stored.
// Throws JournalError for an entry the format refuses or a correction that does not fit the
// store's journal; SiteError when the store refuses (no such record for this role, no rights)
// or cannot be reached.
JournalEntry AppendToStore(PgConnection& connection, const std::string& recordDigest,
                           const NewEntry& entry, const Signer& signer,
                           const std::function<std::chrono::sys_seconds()>& now);
// The same at the system clock's time.
JournalEntry AppendToStore(PgConnection& connection, const std::string& recordDigest,
                           const NewEntry& entry, const Signer& signer);

enum class EntryInsert {
    Added,         // stored as the new head
    AlreadyThere,  // the store holds this entry (same digest) already
    Fork           // the store's head is not this entry's prev: refused, nothing stored
};

// Stores one sealed entry whose file text is `bytes` (its digest checked against the entry).
// Throws SiteError when the store refuses it for another reason or cannot be reached.
EntryInsert InsertStoreEntry(PgConnection& connection, const JournalEntry& entry,
                             const std::string& bytes);

// What one journal's synchronisation did.
struct JournalSync {
    int published = 0;         // local entries the store did not have
    int fetched = 0;           // entries written elsewhere, added to the local journal
    int rewritten = 0;         // local entries the store refused as a fork, written again on top
    std::int64_t entries = 0;  // the journal's length once both are the same chain
    std::string problem;       // why the journal could not be (fully) synchronised; empty: it was
};

// The folder where the local entries of the journal `journalFolder` ("NAME.journal") that the
// store refused as a fork are kept: "NAME.rejected", beside it.
std::filesystem::path RejectedFolderOf(const std::filesystem::path& journalFolder);

// Brings the local journal of the record at `recordPath` (digest `recordDigest`, in the store)
// and the store's journal of that record together:
// - the local entries the store lacks are published, in order;
// - entries written elsewhere are added to the local journal as they are (their bytes);
// - where both went on from the same entry (another computer wrote to the journal while this
//   one wrote to its own copy), the store's entries win: the local entries from there on are
//   moved to the record's rejected folder (kept, never deleted), the store's entries take their
//   numbers, and each moved entry is written again on top as a new entry (new number, prev,
//   time and digest; the same writer, kind and fields; a correction of a moved entry names its
//   new number), published to the store in turn.
// A local journal that fails its check is neither published nor extended (`problem` says so).
// Throws SiteError when the store cannot be reached.
JournalSync SyncJournal(PgConnection& connection, const std::filesystem::path& recordPath,
                        const std::string& recordDigest,
                        const std::function<std::chrono::sys_seconds()>& now);

}  // namespace halvik

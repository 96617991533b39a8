// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sitestore/PgConnection.h"
#include "sitestore/SiteConfig.h"

namespace halvik {

// $XDG_CACHE_HOME/halvik/site-published.txt (an absolute $XDG_CACHE_HOME only), else
// $HOME/.cache/halvik/site-published.txt.
std::filesystem::path SitePublishedListPath();

// What this computer knows it has published: the records folder's files the site store holds,
// remembered in a file so that counting what waits needs no connection. A cache: a list that is
// lost, damaged, or made for another database, site or folder counts as empty, and publishing
// everything again adds nothing twice (publishing is idempotent by digest). The records folder
// stays the truth: a record waits in its file until the store has it.
class PublishedList {
  public:
    PublishedList(std::filesystem::path file, const SiteConfig& config,
                  const std::filesystem::path& folder);
    // Reads the file again (another process may have published meanwhile).
    void Reload();
    bool Has(const std::string& name) const { return names_.count(name) != 0; }
    // Remembers that the store holds `name` (whose digest is `digest`). A name the list cannot
    // hold (a line feed in it) is not remembered: it is offered again, and found there again.
    void Add(const std::string& name, const std::string& digest);
    std::size_t Size() const { return names_.size(); }
    // The records the store holds: name → digest.
    const std::map<std::string, std::string>& Published() const { return names_; }
    // How many entries of the record `digest`'s journal the store is known to hold (0: none
    // known), and remembering that it holds `entries` (a count only grows).
    std::int64_t JournalEntries(const std::string& digest) const;
    void AddJournal(const std::string& digest, std::int64_t entries);

  private:
    bool AppendLine(const std::string& line);

    std::filesystem::path file_;
    std::string key_;
    std::map<std::string, std::string> names_;
    std::map<std::string, std::int64_t> journals_;
};

// The records of `folder` ("*.halvik" files) that `list` does not hold, sorted by name.
std::vector<std::string> WaitingRecords(const std::filesystem::path& folder,
                                        const PublishedList& list);

// The journal entries of published records that the store is not known to hold (counted from
// the entry files beside each record, without a connection), plus one for each record whose
// refused entries wait to be written again.
std::size_t WaitingJournalEntries(const std::filesystem::path& folder, const PublishedList& list);

// "Site: 3 waiting" for the window's status bar; empty when nothing waits.
std::string SiteWaitingText(std::size_t waiting);

enum class PublishOutcome {
    Added,          // the store did not have it
    AlreadyThere,   // published before (by this or another computer): nothing written
    NotPublishable  // changed after its download or unreadable: stays in the folder, not sent
};

// Publishes the record `name` of `folder` for `site`: its bytes exactly and its facts (reviewed
// under the card's profile in `profileFolder`, as the records index does). `problem` says why a
// record is NotPublishable. Throws SiteError when the store refuses or cannot be reached.
PublishOutcome PublishRecord(PgConnection& connection, const std::string& site,
                             const std::filesystem::path& folder, const std::string& name,
                             const std::optional<std::filesystem::path>& profileFolder,
                             std::string* problem = nullptr, std::string* digest = nullptr);

struct PublishRun {
    int added = 0, alreadyThere = 0;
    std::vector<std::string> notPublishable;  // one sentence each, naming the file
    std::size_t waiting = 0;                  // what still waits after the run
    // Journal entries of published records: published, fetched from the store, and written
    // again on top after the store refused them as a fork (sitestore/SiteJournal.h).
    int entriesPublished = 0, entriesFetched = 0, entriesRewritten = 0;
    std::size_t entriesWaiting = 0;            // WaitingJournalEntries after the run
    std::vector<std::string> journalProblems;  // one sentence each, naming the journal
};

// Publishes every waiting record of `folder`, remembering each in `list` once the store holds
// it; then brings the journal of every record the store holds together with the store's
// (SyncJournal): local entries published, entries written elsewhere fetched. Throws SiteError when
// the store cannot be reached or refuses: what was published before stays remembered, the rest
// waits. `stop`, when given and set, ends the run between records.
PublishRun PublishWaiting(PgConnection& connection, const SiteConfig& config,
                          const std::filesystem::path& folder, PublishedList& list,
                          const std::optional<std::filesystem::path>& profileFolder,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/JournalActions.h"
#include "journal/ReviewState.h"
#include "records/Record.h"
#include "review/Profiles.h"
#include "sitestore/PgConnection.h"

namespace halvik::web {

// What the pages show, read through the signed-in person's own connection: the database's
// row-level security decides which rows exist for them. A record another role may not see is
// "not found", exactly as one that does not exist.

// True for 64 lowercase hex digits.
bool IsDigestText(const std::string& text);

// One record row of the store.
struct StoredRecord {
    std::string digest, site, fileName, pid;
    std::optional<std::string> profile, verdict;  // as published
    std::string content;                          // the record file's bytes
};

// The record `digest`, or nothing when this role sees no such record.
std::optional<StoredRecord> FetchRecord(PgConnection& connection, const std::string& digest);

// The record's journal as the store holds it, checked (StoreJournal). A chain that fails its
// check is given with the fault, never as good; SiteError only when the store cannot be reached.
JournalCheck StoredJournal(PgConnection& connection, const std::string& digest);

// A record with its review under the profile it was published with and its journal's state.
struct RecordView {
    StoredRecord stored;
    LoadedRecord loaded;
    std::optional<NamedProfile> profile;
    std::string profileProblem;  // why the published profile cannot be used here; else empty
    std::optional<ReviewResult> review;
    JournalCheck journal;
    RecordReviewState state;
    ReviewStage stage = ReviewStage::Open;
};

// Throws RecordError when the stored bytes are not a record this program reads.
RecordView ViewOf(StoredRecord stored, JournalCheck journal,
                  const std::optional<std::filesystem::path>& profileFolder);

// Each card's newest record the role sees, by site and PID.
struct CardLine {
    std::string site, pid, digest, fileName;
    std::optional<std::int64_t> lastReading, downloadedAt;
    std::optional<std::string> verdict;
};
std::vector<CardLine> CardLines(PgConnection& connection);

// The digests of the records with an excursion or triggered rule that no acknowledgement names,
// as the store knows them (site records --open), by first reading.
std::vector<std::string> OpenRecordDigests(PgConnection& connection);

// The record report of `view` (its journal included), as halvik-cli report --full writes it
// under the same profile: the PDF's bytes.
std::string RecordReportBytes(const RecordView& view);

}  // namespace halvik::web

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "journal/Reasons.h"
#include "records/Record.h"
#include "review/Review.h"

namespace halvik {

// What a review of a record calls for (its excursions and triggered rules) and how far the
// journal has answered it: each one open, acknowledged or corrected, the record closed or not.

// The profile's digest: SHA-256 of "low=LOW\nhigh=HIGH\n" and "rule=RULE\n" for each rule, the
// ends in °C as thresholds are written (empty for an open end). The name is not part of it.
std::string ProfileDigest(const LimitProfile& profile);

// An excursion or a triggered rule of a review, as an acknowledgement names it.
struct ReviewTarget {
    bool rule = false;  // a triggered rule; else an excursion
    int index = 0;      // into ReviewResult::rules or ::excursions
    // The identifying fields an acknowledge entry carries: target, side or rule, start, end,
    // peak, profile, profile_sha256.
    std::map<std::string, std::string> fields;
    // For people: "above the range from 2026-01-12T08:06:00Z" or "rule >8.0 for 30min".
    std::string label;
};

// The review's excursions, then its triggered rules, in their orders. `firstReading` is the
// record's first reading's time (RecordFirstReading); without one, times are "reading N".
std::vector<ReviewTarget> ReviewTargets(const ReviewResult& review,
                                        std::optional<std::chrono::sys_seconds> firstReading);

// An entry with its corrections laid over it.
struct ShownEntry {
    JournalEntry entry;                         // as written
    std::map<std::string, std::string> fields;  // what holds now (after corrections)
    std::vector<std::int64_t> correctedBy;      // the corrections of this entry, in order
    bool corrected() const { return !correctedBy.empty(); }
};

// Every entry of `entries` (a checked journal's), in order, each acknowledge and sign-off with
// the corrections that name it applied in their order. Corrections stay in the list.
std::vector<ShownEntry> ShownEntries(const std::vector<JournalEntry>& entries);

enum class TargetState { Open, Acknowledged, Corrected };
// "open", "acknowledged", "corrected".
const char* TargetStateText(TargetState state);

struct TargetStatus {
    ReviewTarget target;
    TargetState state = TargetState::Open;
    std::optional<ShownEntry> acknowledgement;  // the latest that names it
};

struct RecordReviewState {
    std::vector<TargetStatus> targets;
    std::optional<ShownEntry>
        approval;  // the latest sign-off meaning "approved" (after corrections)
    bool journalIntact = true;
    // Every target acknowledged and an approval, in an intact journal.
    bool closed = false;
    int open() const;  // how many targets are open
};

// The state of `review`'s targets from `journal` (only entries made under the same profile
// digest name a target). A journal with faults closes nothing.
RecordReviewState ReviewStateOf(const ReviewResult& review,
                                std::optional<std::chrono::sys_seconds> firstReading,
                                const JournalCheck& journal);

// The review of `record` under `profile`, on the °C values the grid shows of its readings.
ReviewResult ReviewOfRecord(const Record& record, const LimitProfile& profile);

// A record's journal, checked, and the state it gives the record's review.
struct RecordJournal {
    JournalCheck journal;
    // Under the profile given; without one, a review of nothing (no targets): the record is
    // closed by an approval alone.
    std::optional<ReviewResult> review;
    RecordReviewState state;
};

// Checks the journal beside the record file `recordPath` (whose content is `record`) and works
// out the state of its review under `profile` (none: see RecordJournal::review).
RecordJournal RecordJournalOf(const Record& record, const std::filesystem::path& recordPath,
                              const std::optional<LimitProfile>& profile);

// The decisions on the goods an acknowledgement may record.
const std::vector<std::string>& Decisions();

// An acknowledge entry for `target`. Throws JournalError when the decision is not one of
// Decisions() or the reason needs a comment and `comment` is empty (or blank).
NewEntry AcknowledgeEntry(const ReviewTarget& target, const ReasonCode& reason,
                          const std::string& decision, const std::string& comment);
// A sign-off entry: meaning "reviewed" or "approved". Throws JournalError for another meaning.
NewEntry SignOffEntry(const std::string& meaning, const std::string& comment, bool passwordChecked);
// A correction of entry `corrects` with `fields` (the corrected fields) and the reason `why`.
// Throws JournalError when `why` is blank or no field is given.
NewEntry CorrectionEntry(std::int64_t corrects, const std::map<std::string, std::string>& fields,
                         const std::string& why);

}  // namespace halvik

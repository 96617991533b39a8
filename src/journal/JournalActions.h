// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "journal/Journal.h"
#include "journal/Reasons.h"
#include "journal/ReviewState.h"
#include "journal/SignOff.h"
#include "records/Record.h"
#include "review/Review.h"

namespace halvik {

// What someone reviewing a record adds to its journal, the same from the window and from
// halvik-cli: the record file read again (a record changed after its download takes no
// entries), an excursion or triggered rule acknowledged once, the record signed off; and how an
// entry and a record's review read back.

// The record in `recordPath`, read again for an entry. Throws JournalError when it was changed
// after its download, or, given `expectedDigest`, when the file no longer holds the record with
// that digest (it was replaced since it was shown); RecordError when it cannot be read.
LoadedRecord RecordForEntry(const std::filesystem::path& recordPath,
                            const std::string& expectedDigest = {});

// A target already acknowledged: correct that entry instead of acknowledging it again.
class AlreadyAcknowledged : public JournalError {
  public:
    AlreadyAcknowledged(const std::string& message, std::int64_t entry)
        : JournalError(message), entry_(entry) {}
    std::int64_t entry() const { return entry_; }

  private:
    std::int64_t entry_;
};

// Acknowledges `target`, one of ReviewTargets(review, ...) of the record at `recordPath` whose
// content is `record`. The journal is read again first: a target acknowledged there meanwhile
// is refused (AlreadyAcknowledged, naming its entry). Otherwise the AcknowledgeEntry is
// appended. Throws JournalError for what AcknowledgeEntry or AppendEntry refuse.
JournalEntry AcknowledgeTarget(const std::filesystem::path& recordPath, const Record& record,
                               const ReviewResult& review, const ReviewTarget& target,
                               const ReasonCode& reason, const std::string& decision,
                               const std::string& comment);

// Signs the record at `recordPath` (content `record`) off: AppendSignOff (journal/SignOff.h)
// on the record's journal, with `password` checked where `settings` require one (nullptr: none
// given, refused with SignOffRefused where one is required). `*password` is wiped.
JournalEntry SignOffRecord(const std::filesystem::path& recordPath, const Record& record,
                           const std::string& meaning, const std::string& comment,
                           std::string* password, const SignOffSettings& settings);

// "account (Full Name)", or the account alone.
std::string EntryWho(const JournalEntry& entry);

// What an entry says as it was written, on one line ("excursion above from ... : door-open,
// released: comment"), texts from the entry escaped as EscapedName does, followed by
// "  [corrected by N]" when corrections name it: what they changed is on their own lines.
std::string EntrySummary(const ShownEntry& shown);

// How far a record's review has come.
enum class ReviewStage {
    Open,          // an excursion or triggered rule not acknowledged, or no approval yet
    Acknowledged,  // every excursion and triggered rule acknowledged, not yet approved
    Closed,        // every one acknowledged and an approved sign-off
    JournalFault,  // the journal fails its check: nothing of it counts
};
// "open", "acknowledged", "closed", "journal fails its check".
const char* ReviewStageText(ReviewStage stage);
ReviewStage ReviewStageOf(const RecordReviewState& state);

// The stage of the record file `recordPath` reviewed under the profile named `profileName` (a
// preset or a file of `profileFolder`; none: a review of nothing, closed by an approval alone).
// A record changed after its download is never closed. Throws RecordError or ProfileError for
// a record or profile that cannot be read.
ReviewStage RecordFileStage(const std::filesystem::path& recordPath,
                            const std::optional<std::string>& profileName,
                            const std::filesystem::path& profileFolder);

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/ReviewState.h"

#include <algorithm>

#include "records/Record.h"

namespace halvik {

namespace {

// A place in the readings' time: the UTC time of `minutes` after the first reading, or
// "reading N" without a first reading's time.
std::string PlaceText(std::optional<std::chrono::sys_seconds> firstReading, int minutes,
                      int readingNumber) {
    // With a first reading at 08:00:00Z and minutes 90, the result is 09:30:00Z; with no
    // first-reading time, readingNumber 7 gives "reading 7".
    if (firstReading)
        return UtcTimeText(*firstReading + std::chrono::minutes(minutes));
    return "reading " + std::to_string(readingNumber);
}

// An empty string is also blank, since all_of over no characters is true; only space, tab, LF and
// CR count as blank.
bool Blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// A target is the same when these five fields either match in text or are absent on both sides;
// end, peak and the profile name are not compared. Because profile_sha256 is compared, changing
// the profile's limits or rules leaves earlier acknowledgements matching nothing.
bool SameTarget(const ReviewTarget& target, const std::map<std::string, std::string>& fields) {
    for (const char* name : {"target", "side", "rule", "start", "profile_sha256"}) {
        const auto mine = target.fields.find(name);
        const auto theirs = fields.find(name);
        const bool hasMine = mine != target.fields.end(), hasTheirs = theirs != fields.end();
        if (hasMine != hasTheirs || (hasMine && mine->second != theirs->second))
            return false;
    }
    return true;
}

}  // namespace

// The text lists low, then high, then each rule in the profile's order, one per line, with nothing
// after "=" for an unset threshold. Reordering the rules changes the digest, and the profile name
// is not part of it.
std::string ProfileDigest(const LimitProfile& profile) {
    std::string text = "low=" + (profile.low ? ThresholdText(*profile.low) : std::string()) +
                       "\nhigh=" + (profile.high ? ThresholdText(*profile.high) : std::string()) +
                       "\n";
    for (const AlarmRule& rule : profile.rules)
        text += "rule=" + RuleText(rule) + "\n";
    return Sha256Text(text);
}

// Excursion targets come first, in review order, then one target per triggered rule. `index` is
// the position in review.excursions or review.rules, so rule indices skip untriggered rules. Every
// target carries the same profile name and digest.
std::vector<ReviewTarget> ReviewTargets(const ReviewResult& review,
                                        std::optional<std::chrono::sys_seconds> firstReading) {
    const std::string profileDigest = ProfileDigest(review.profile);
    std::vector<ReviewTarget> targets;
    for (std::size_t i = 0; i < review.excursions.size(); ++i) {
        const ReviewExcursion& excursion = review.excursions[i];
        ReviewTarget target;
        target.index = static_cast<int>(i);
        target.fields = {
            {"target", "excursion"},
            {"side", excursion.above ? "above" : "below"},
            {"start",
             PlaceText(firstReading, kReviewReadingMinutes * excursion.first, excursion.first + 1)},
            {"end", PlaceText(firstReading, MinutesAfterFirst(excursion.last), excursion.last + 1)},
            {"peak", excursion.peak ? ThresholdText(*excursion.peak) : std::string()},
            {"profile", review.profile.name},
            {"profile_sha256", profileDigest},
        };
        target.label = std::string(excursion.above ? "above" : "below") + " the range from " +
                       target.fields["start"] + " to " + target.fields["end"];
        targets.push_back(std::move(target));
    }
    for (std::size_t i = 0; i < review.rules.size(); ++i) {
        const RuleStatus& status = review.rules[i];
        if (!status.triggered)
            continue;
        ReviewTarget target;
        target.rule = true;
        target.index = static_cast<int>(i);
        target.fields = {
            {"target", "rule"},
            {"rule", RuleText(status.rule)},
            {"start", PlaceText(firstReading, MinutesAfterFirst(status.triggerIndex),
                                status.triggerIndex + 1)},
            {"profile", review.profile.name},
            {"profile_sha256", profileDigest},
        };
        target.label = "rule " + target.fields["rule"] + " triggered at " + target.fields["start"];
        targets.push_back(std::move(target));
    }
    return targets;
}

// Each entry's shown fields are built by applying later corrections. A correction looks for the
// entry whose sequence, as text, equals its "corrects" value among those already shown, so it
// affects only entries before it in `entries`; one that names another correction changes nothing.
// Its fields other than corrects and why overwrite the earlier values, so the last correction of a
// field wins, and its sequence is added to correctedBy.
std::vector<ShownEntry> ShownEntries(const std::vector<JournalEntry>& entries) {
    std::vector<ShownEntry> shown;
    shown.reserve(entries.size());
    for (const JournalEntry& entry : entries) {
        shown.push_back({entry, entry.fields, {}});
        if (entry.kind != EntryKind::Correction)
            continue;
        const std::string number = entry.Field("corrects");
        for (ShownEntry& earlier : shown) {
            if (std::to_string(earlier.entry.sequence) != number ||
                earlier.entry.kind == EntryKind::Correction)
                continue;
            for (const auto& [name, value] : entry.fields)
                if (name != "corrects" && name != "why")
                    earlier.fields[name] = value;
            earlier.correctedBy.push_back(entry.sequence);
            break;
        }
    }
    return shown;
}

const char* TargetStateText(TargetState state) {
    switch (state) {
        case TargetState::Open:
            return "open";
        case TargetState::Acknowledged:
            return "acknowledged";
        case TargetState::Corrected:
            return "corrected";
    }
    return "?";
}

// Only Open targets count; Acknowledged and Corrected targets are settled.
int RecordReviewState::open() const {
    return static_cast<int>(
        std::count_if(targets.begin(), targets.end(),
                      [](const TargetStatus& t) { return t.state == TargetState::Open; }));
}

// Targets are matched against each acknowledgement's fields as written, not as corrected, so a
// correction changes what is shown but never which target an entry belongs to. The review is
// closed only when the journal is intact, an approving sign-off exists and no target is open.
RecordReviewState ReviewStateOf(const ReviewResult& review,
                                std::optional<std::chrono::sys_seconds> firstReading,
                                const JournalCheck& journal) {
    RecordReviewState state;
    state.journalIntact = journal.intact();
    const std::vector<ShownEntry> shown = ShownEntries(journal.entries);
    for (ReviewTarget& target : ReviewTargets(review, firstReading)) {
        TargetStatus status;
        status.target = std::move(target);
        for (const ShownEntry& entry : shown)
            if (entry.entry.kind == EntryKind::Acknowledge &&
                SameTarget(status.target, entry.entry.fields))
                status.acknowledgement = entry;  // the latest counts
        if (status.acknowledgement)
            status.state = status.acknowledgement->corrected() ? TargetState::Corrected
                                                               : TargetState::Acknowledged;
        state.targets.push_back(std::move(status));
    }
    // The last sign-off whose shown meaning is "approved" is kept. Shown fields include
    // corrections, so a correction can turn a sign-off into or out of an approval; a "reviewed"
    // sign-off never closes the review.
    for (const ShownEntry& entry : shown)
        if (entry.entry.kind == EntryKind::SignOff && entry.fields.at("meaning") == "approved")
            state.approval = entry;
    state.closed = state.journalIntact && state.approval && state.open() == 0;
    return state;
}

ReviewResult ReviewOfRecord(const Record& record, const LimitProfile& profile) {
    return Review(CelsiusGridValues(record.readings, RecordReadingCount(record)), profile);
}

// Without a profile there is no review, and the state is worked out from a default-constructed
// ReviewResult. The journal is still checked against the record's digest.
RecordJournal RecordJournalOf(const Record& record, const std::filesystem::path& recordPath,
                              const std::optional<LimitProfile>& profile) {
    RecordJournal result;
    result.journal = CheckJournal(JournalFolderOf(recordPath), RecordDigest(record));
    if (profile)
        result.review = ReviewOfRecord(record, *profile);
    result.state = ReviewStateOf(result.review.value_or(ReviewResult{}), RecordFirstReading(record),
                                 result.journal);
    return result;
}

// These are the same five values that FieldsProblem accepts for "decision".
const std::vector<std::string>& Decisions() {
    static const std::vector<std::string> decisions = {"released", "quarantined", "discarded",
                                                       "returned", "other"};
    return decisions;
}

// An unknown decision is refused, and so is a blank comment when the reason needs one. The entry
// starts from a copy of the target's fields, so it carries exactly what SameTarget later compares,
// then adds the reason, its label, the decision and the comment.
NewEntry AcknowledgeEntry(const ReviewTarget& target, const ReasonCode& reason,
                          const std::string& decision, const std::string& comment) {
    if (std::find(Decisions().begin(), Decisions().end(), decision) == Decisions().end())
        throw JournalError("The decision \"" + EscapedName(decision) +
                           "\" is not one of released, quarantined, discarded, returned, other.");
    if (reason.commentRequired && Blank(comment))
        throw JournalError("The reason \"" + reason.code + "\" needs a comment.");
    NewEntry entry;
    entry.kind = EntryKind::Acknowledge;
    entry.fields = target.fields;
    entry.fields["reason"] = reason.code;
    entry.fields["reason_label"] = reason.label;
    entry.fields["decision"] = decision;
    entry.fields["comment"] = comment;
    return entry;
}

// Only "reviewed" and "approved" are accepted. The comment may be blank, and the password flag is
// stored as "yes" or "no".
NewEntry SignOffEntry(const std::string& meaning, const std::string& comment,
                      bool passwordChecked) {
    if (meaning != "reviewed" && meaning != "approved")
        throw JournalError("A sign-off means \"reviewed\" or \"approved\", not \"" +
                           EscapedName(meaning) + "\".");
    return {EntryKind::SignOff,
            {{"meaning", meaning},
             {"comment", comment},
             {"password_checked", passwordChecked ? "yes" : "no"}}};
}

// A blank reason and an empty set of fields are refused. corrects and why are written after
// `fields` is copied, so any keys of the same names in `fields` are replaced. Whether `corrects`
// names an earlier entry is checked only by FieldsProblem.
NewEntry CorrectionEntry(std::int64_t corrects, const std::map<std::string, std::string>& fields,
                         const std::string& why) {
    if (Blank(why))
        throw JournalError("A correction needs a reason: say why the entry is corrected.");
    if (fields.empty())
        throw JournalError("A correction needs at least one new value.");
    NewEntry entry;
    entry.kind = EntryKind::Correction;
    entry.fields = fields;
    entry.fields["corrects"] = std::to_string(corrects);
    entry.fields["why"] = why;
    return entry;
}

}  // namespace halvik

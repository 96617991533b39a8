// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/JournalActions.h"
#include "journal/SignOff.h"

#include "records/RecordStore.h"
#include "review/Profiles.h"

namespace halvik {

namespace {

// Targets match on rule and fields alone; the label is not compared, so a target rebuilt with
// other wording still matches.
bool SameFields(const ReviewTarget& a, const ReviewTarget& b) {
    return a.rule == b.rule && a.fields == b.fields;
}

}  // namespace

LoadedRecord RecordForEntry(const std::filesystem::path& recordPath,
                            const std::string& expectedDigest) {
    LoadedRecord loaded = LoadRecord(recordPath);
    if (!loaded.intact)
        throw JournalError(loaded.problem + " Nothing is added to its journal.");
    // An empty `expectedDigest`, the default, skips this comparison, so only the record's own
    // intactness is checked.
    if (!expectedDigest.empty() && RecordDigest(loaded.record) != expectedDigest)
        throw JournalError("The file " + EscapedName(recordPath.string()) +
                           " no longer holds the record shown: it was replaced since it was "
                           "opened. Nothing is added to its journal; open it again.");
    return loaded;
}

JournalEntry AcknowledgeTarget(const std::filesystem::path& recordPath, const Record& record,
                               const ReviewResult& review, const ReviewTarget& target,
                               const ReasonCode& reason, const std::string& decision,
                               const std::string& comment) {
    const std::filesystem::path folder = JournalFolderOf(recordPath);
    const std::string digest = RecordDigest(record);
    // Another window or computer may have acknowledged it since the caller looked.
    const RecordReviewState now =
        ReviewStateOf(review, RecordFirstReading(record), CheckJournal(folder, digest));
    for (const TargetStatus& status : now.targets)
        if (SameFields(status.target, target) && status.acknowledgement) {
            const std::int64_t entry = status.acknowledgement->entry.sequence;
            throw AlreadyAcknowledged("The " + target.label + " is already acknowledged in entry " +
                                          std::to_string(entry) + "; correct that entry instead.",
                                      entry);
        }
    // AppendEntry reads the journal once more itself and refuses one with faults.
    return AppendEntry(folder, digest, AcknowledgeEntry(target, reason, decision, comment));
}

JournalEntry SignOffRecord(const std::filesystem::path& recordPath, const Record& record,
                           const std::string& meaning, const std::string& comment,
                           std::string* password, const SignOffSettings& settings) {
    return AppendSignOff(JournalFolderOf(recordPath), RecordDigest(record), meaning, comment,
                         password, settings);
}

std::string EntryWho(const JournalEntry& entry) {
    // For example, account "lab1" with full name "Lab One" gives "lab1 (Lab One)"; an empty full
    // name gives "lab1".
    return entry.fullName.empty() ? entry.account : entry.account + " (" + entry.fullName + ")";
}

std::string EntrySummary(const ShownEntry& shown) {
    const JournalEntry& e = shown.entry;
    // As written: what a correction changed is on the correction's own line.
    const auto& f = e.fields;
    // A missing field reads as an empty string, so an acknowledgement without a comment still ends
    // in ": ". Values come back escaped by EscapedName, and comparisons below are made on the
    // escaped text.
    auto field = [&f](const char* name) {
        const auto it = f.find(name);
        return it == f.end() ? std::string() : EscapedName(it->second);
    };
    std::string text;
    switch (e.kind) {
        case EntryKind::Acknowledge:
            // Only a target field equal to "rule" gives the rule wording; any other value, or
            // none, is shown as an excursion.
            text = (field("target") == "rule"
                        ? "rule " + field("rule") + " triggered " + field("start")
                        : "excursion " + field("side") + " from " + field("start") + " to " +
                              field("end") + " (peak " + field("peak") + " °C)") +
                   " under " + field("profile") + ": " + field("reason") + ", " +
                   field("decision") + ": " + field("comment");
            break;
        case EntryKind::SignOff:
            text = field("meaning") +
                   (field("password_checked") == "yes" ? " (password checked)" : "") +
                   (field("comment").empty() ? "" : ": " + field("comment"));
            break;
        case EntryKind::Correction:
            text = "of entry " + field("corrects") + ":";
            // The changed fields come out in std::map key order, which is alphabetical, not the
            // order they were written.
            for (const auto& [name, value] : f)
                if (name != "corrects" && name != "why")
                    text += " " + name + " = " + EscapedName(value) + ";";
            text += " why: " + field("why");
            break;
    }
    // The correcting entries' numbers follow in correctedBy's order: {5, 7} gives "  [corrected by
    // 5 7]".
    if (shown.corrected()) {
        text += "  [corrected by";
        for (std::int64_t n : shown.correctedBy)
            text += " " + std::to_string(n);
        text += "]";
    }
    return text;
}

const char* ReviewStageText(ReviewStage stage) {
    switch (stage) {
        case ReviewStage::Open:
            return "open";
        case ReviewStage::Acknowledged:
            return "acknowledged";
        case ReviewStage::Closed:
            return "closed";
        case ReviewStage::JournalFault:
            return "journal fails its check";
    }
    // Reached only for a value outside the named stages.
    return "?";
}

ReviewStage ReviewStageOf(const RecordReviewState& state) {
    // The order of these tests matters: a journal fault outranks a close, and a close outranks
    // acknowledgement. Acknowledged needs at least one target, so a review with no targets stays
    // Open until it is closed.
    if (!state.journalIntact)
        return ReviewStage::JournalFault;
    if (state.closed)
        return ReviewStage::Closed;
    if (!state.targets.empty() && state.open() == 0)
        return ReviewStage::Acknowledged;
    return ReviewStage::Open;
}

ReviewStage RecordFileStage(const std::filesystem::path& recordPath,
                            const std::optional<std::string>& profileName,
                            const std::filesystem::path& profileFolder) {
    std::optional<LimitProfile> profile;
    // With no name the profile stays empty. ResolveProfile's exceptions pass straight to the
    // caller.
    if (profileName)
        profile = ResolveProfile(*profileName, profileFolder).profile;
    const LoadedRecord loaded = LoadRecord(recordPath);
    const ReviewStage stage =
        ReviewStageOf(RecordJournalOf(loaded.record, recordPath, profile).state);
    // The journal is read even for a record that is not intact. Only a Closed result is lowered,
    // to Open, and every other stage is kept as it is.
    return !loaded.intact && stage == ReviewStage::Closed ? ReviewStage::Open : stage;
}

}  // namespace halvik

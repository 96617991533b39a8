// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JournalCommands.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include "cli/Output.h"
#include "journal/Journal.h"
#include "journal/JournalActions.h"
#include "journal/Reasons.h"
#include "journal/ReviewState.h"
#include "journal/SignOff.h"
#include "library/RecordFacts.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"

namespace halvik::cli {

namespace {

namespace fs = std::filesystem;

// The profile named by --profile, or else the one the record's card was last reviewed with.
std::optional<LimitProfile> ProfileFor(const LoadedRecord& loaded, const std::string& named) {
    // Both branches look in the same profile folder, so a bare name and the card's remembered
    // profile are resolved from one place.
    const fs::path folder = ProfileFolderPath();
    // A name given with --profile takes precedence over the card's remembered profile, and an
    // error from ResolveProfile is not caught here.
    if (!named.empty())
        return ResolveProfile(named, folder).profile;
    // With no name, the card is identified by the PID in the record's facts; ShowJournal treats a
    // ProfileError from this path as a remembered profile that is gone.
    return RememberedProfileOf(folder, FactsOfRecord(loaded).pid);
}

// Looks the code up with FindReason and returns the matching entry of `reasons`; an unknown code
// is refused with the list of known codes.
const ReasonCode& ReasonOf(const std::vector<ReasonCode>& reasons, const std::string& code) {
    if (const ReasonCode* reason = FindReason(reasons, code))
        return *reason;
    // Joins the known codes with ", ": for codes "DOOR" and "POWER" the message ends "(DOOR,
    // POWER)", and an empty reasons file gives "()".
    std::string codes;
    for (const ReasonCode& r : reasons)
        codes += (codes.empty() ? "" : ", ") + r.code;
    // Only the user's code goes through EscapedName; the codes listed come from the reasons file
    // as they are.
    throw UsageError("--reason: '" + EscapedName(code) + "' is not a reason code (" + codes + ")");
}

// Reads the record, resolves a profile, builds the journal's current state under it, picks one
// target, then appends the acknowledgement and prints its entry number.
int Acknowledge(const JournalOptions& o) {
    const LoadedRecord loaded = RecordForEntry(o.record);
    const std::optional<LimitProfile> profile = ProfileFor(loaded, o.profile);
    // An acknowledgement names a target of a review, so there is nothing to acknowledge without a
    // profile.
    if (!profile)
        throw UsageError("ack: the record's card has no profile; name one with --profile");
    const RecordJournal current = RecordJournalOf(loaded.record, o.record, profile);
    const ReviewResult& review = *current.review;
    const TargetStatus* chosen = nullptr;
    if (o.excursion) {
        // Excursions are numbered from 1: with 3 excursions, --excursion 1 to 3 are accepted and 0
        // or 4 are refused.
        const int n = *o.excursion;
        if (n < 1 || n > static_cast<int>(review.excursions.size()))
            throw UsageError(
                "--excursion: the record has " + std::to_string(review.excursions.size()) +
                " excursions under the profile " + profile->name + ", not " + std::to_string(n));
        // The number is checked against review.excursions but indexes state.targets, so the n-th
        // excursion is taken to be the n-th target.
        chosen = &current.state.targets[static_cast<std::size_t>(n - 1)];
    } else {
        std::string text;
        // The rule is parsed and written back out, so it is compared in the same form as the
        // "rule" field stored on the target rather than as the user typed it.
        try {
            text = RuleText(ParseRule(o.rule));
        } catch (const RuleError& e) {
            throw UsageError(std::string("--rule: ") + e.what());
        }
        // Only rule targets are compared; the loop does not stop at a match, so if two targets
        // carry the same text, the last one is chosen.
        for (const TargetStatus& t : current.state.targets)
            if (t.target.rule && t.target.fields.at("rule") == text)
                chosen = &t;
        if (chosen == nullptr)
            throw UsageError("--rule: the rule " + text + " did not trigger under the profile " +
                             profile->name);
    }
    // The reasons file is read only once a target has been found, so a wrong excursion or rule is
    // reported first.
    const std::vector<ReasonCode> reasons = LoadReasons(ReasonsFilePath());
    JournalEntry written;
    // --reason and --decision are required options of ack, so both are set here; a missing comment
    // is passed as an empty string.
    try {
        written =
            AcknowledgeTarget(o.record, loaded.record, review, chosen->target,
                              ReasonOf(reasons, *o.reason), *o.decision, o.comment.value_or(""));
    } catch (const AlreadyAcknowledged& e) {
        // Points the user to the existing entry instead: for entry 7 the message suggests "correct
        // RECORD --entry 7".
        throw UsageError("the " + chosen->target.label + " is already acknowledged in entry " +
                         std::to_string(e.entry()) + "; correct that entry with 'correct " +
                         o.record + " --entry " + std::to_string(e.entry()) + "'");
    }
    // The printed number is the sequence of the entry just appended, as returned by
    // AcknowledgeTarget.
    WriteStdout(EscapedName(o.record) + ": entry " + std::to_string(written.sequence) +
                ": acknowledged the " + chosen->target.label + "\n");
    return 0;
}

// The longest password line read; a longer one is refused rather than cut.
constexpr std::size_t kMaxPasswordBytes = 1024;

// One line from `fd` without its line feed, into a buffer that never grows (so no copy of the
// secret is left behind in freed memory). Throws UsageError for a line that is too long.
std::string ReadSecretLine(int fd) {
    // The capacity is one more than the longest accepted line, so push_back never reallocates and
    // leaves no stray copy of the bytes.
    std::string line;
    line.reserve(kMaxPasswordBytes + 1);
    for (char c;;) {
        // Reads one byte at a time so that nothing after the line feed is taken from `fd`.
        const ssize_t n = ::read(fd, &c, 1);
        // A read interrupted by a signal is retried instead of ending the line.
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or a read error ends the line as well: a last line with no line feed is
        // returned, and the condition short-circuits before reading `c` when nothing was read.
        if (n <= 0 || c == '\n')
            break;
        // The check comes before the byte is appended: a 1024-byte line is accepted, and a 1025th
        // byte throws.
        if (line.size() == kMaxPasswordBytes) {
            // The buffer is wiped before the error leaves, so the partial secret does not survive
            // in it.
            WipeSecret(line);
            throw UsageError("signoff: the password is longer than " +
                             std::to_string(kMaxPasswordBytes) + " bytes");
        }
        line.push_back(c);
    }
    return line;
}

// The terminal's settings while a password is read without echo, put back on an interrupt too.
int gTerminal = -1;
// Holds the settings from before echo was turned off; RestoreTerminalAndDie writes them back to
// gTerminal.
struct termios gTerminalSettings {};

extern "C" void RestoreTerminalAndDie(int signal) {
    ::tcsetattr(gTerminal, TCSAFLUSH, &gTerminalSettings);
    (void)!::write(gTerminal, "\n", 1);
    // Restores the default action and raises the signal again, so the process still ends by the
    // same signal once the terminal is put back.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Asks for the password on the controlling terminal with echo off.
std::string ReadPasswordFromTerminal(const std::string& account) {
    // Uses the controlling terminal rather than standard input and output, so the prompt works
    // even when those are redirected; O_NOCTTY keeps it from becoming the controlling terminal.
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios settings {};
    // If there is no terminal, or it cannot report its settings, the descriptor is closed and the
    // user is pointed to --password-stdin.
    if (tty < 0 || ::tcgetattr(tty, &settings) != 0) {
        if (tty >= 0)
            ::close(tty);
        throw UsageError(
            "signoff: a sign-off needs your login password and there is no terminal to ask on; "
            "give it on standard input with --password-stdin");
    }
    // The prompt goes to the terminal, not to standard output, so the command's own output stays
    // free of it.
    const std::string prompt = "Login password of " + EscapedName(account) + ": ";
    (void)!::write(tty, prompt.data(), prompt.size());
    // The globals are filled before the handlers are installed, so a signal that arrives right
    // away finds the settings to restore.
    gTerminal = tty;
    gTerminalSettings = settings;
    // The previous handlers are kept so they can be put back once the password has been read.
    auto oldInt = std::signal(SIGINT, RestoreTerminalAndDie);
    auto oldTerm = std::signal(SIGTERM, RestoreTerminalAndDie);
    auto oldHup = std::signal(SIGHUP, RestoreTerminalAndDie);
    struct termios hidden = settings;
    // ECHO is cleared and ECHONL is set, so the typed password stays hidden while Enter still
    // moves the cursor to a new line.
    hidden.c_lflag &= ~tcflag_t(ECHO);
    hidden.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &hidden);
    std::string password;
    // If the line is too long, the terminal gets its echo back and is closed before the error is
    // passed on.
    try {
        password = ReadSecretLine(tty);
    } catch (...) {
        ::tcsetattr(tty, TCSAFLUSH, &settings);
        ::close(tty);
        throw;
    }
    ::tcsetattr(tty, TCSAFLUSH, &settings);
    // The earlier handlers come back only after the settings are restored, and gTerminal is reset
    // to -1 before the descriptor is closed.
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
    gTerminal = -1;
    ::close(tty);
    return password;
}

// Gets the password from standard input or from the terminal as the flags and settings decide,
// then appends the sign-off entry and reports whether the password was checked.
int SignOff(const JournalOptions& o) {
    const LoadedRecord loaded = RecordForEntry(o.record);
    const SignOffSettings settings = LoadSignOffSettings();
    std::string password;
    // With --password-stdin a password is passed even when the settings do not require one; when
    // neither applies, SignOffRecord gets a null pointer.
    const bool asked = o.passwordStdin || settings.requirePassword;
    if (o.passwordStdin)
        password = ReadSecretLine(STDIN_FILENO);
    else if (settings.requirePassword)
        password = ReadPasswordFromTerminal(CurrentSigner().account);
    const JournalEntry written =
        SignOffRecord(o.record, loaded.record, *o.meaning, o.comment.value_or(""),
                      asked ? &password : nullptr, settings);
    // "(password checked)" is added only when the written entry's password_checked field is "yes".
    WriteStdout(EscapedName(o.record) + ": entry " + std::to_string(written.sequence) +
                ": signed off as " + *o.meaning +
                (written.Field("password_checked") == "yes" ? " (password checked)" : "") + "\n");
    return 0;
}

// Builds a field map from the new values given and appends one correction entry for `o.entry`; no
// earlier entry is changed.
int Correct(const JournalOptions& o) {
    const LoadedRecord loaded = RecordForEntry(o.record);
    std::map<std::string, std::string> fields;
    // The reason code is checked against the reasons file, and its label is stored along with the
    // code.
    if (o.reason) {
        const ReasonCode& reason = ReasonOf(LoadReasons(ReasonsFilePath()), *o.reason);
        fields["reason"] = reason.code;
        fields["reason_label"] = reason.label;
    }
    if (o.decision)
        fields["decision"] = *o.decision;
    if (o.comment)
        fields["comment"] = *o.comment;
    if (o.meaning)
        fields["meaning"] = *o.meaning;
    // --why alone is not a correction: at least one new value is needed.
    if (fields.empty())
        throw UsageError("correct: give the new --reason, --decision, --comment or --meaning");
    const JournalEntry written = AppendEntry(JournalFolderOf(o.record), RecordDigest(loaded.record),
                                             CorrectionEntry(o.entry, fields, o.why));
    WriteStdout(EscapedName(o.record) + ": entry " + std::to_string(written.sequence) +
                ": corrected entry " + std::to_string(o.entry) + "\n");
    return 0;
}

// Writes "target" first as the kind, then the target's own fields except "target" and
// "profile_sha256", then the state and any acknowledgement.
nlohmann::ordered_json TargetJson(const TargetStatus& t) {
    nlohmann::ordered_json json;
    json["target"] = t.target.rule ? "rule" : "excursion";
    for (const auto& [name, value] : t.target.fields)
        if (name != "target" && name != "profile_sha256")
            json[name] = value;
    json["state"] = TargetStateText(t.state);
    if (t.acknowledgement) {
        json["entry"] = t.acknowledgement->entry.sequence;
        json["account"] = t.acknowledgement->entry.account;
        json["time_utc"] = UtcTimeText(t.acknowledgement->entry.time);
        // The decision is read with at(), so it must be present in every acknowledgement's fields.
        json["decision"] = t.acknowledgement->fields.at("decision");
    }
    return json;
}

// Prints the journal as text or JSON; the exit status is 1 when the journal fails its check or the
// record's intact flag is false.
int ShowJournal(const JournalOptions& o) {
    const LoadedRecord loaded = LoadRecord(o.record);
    std::optional<LimitProfile> profile;
    try {
        profile = ProfileFor(loaded, o.profile);
    } catch (const ProfileError&) {
        if (!o.profile.empty())
            throw;
        // The card's remembered profile is gone: the journal is still shown, without states.
    }
    const RecordJournal journal = RecordJournalOf(loaded.record, o.record, profile);
    const std::vector<ShownEntry> shown = ShownEntries(journal.journal.entries);
    // The status is computed once and returned by both the JSON and the text output.
    const int status = journal.journal.intact() && loaded.intact ? 0 : 1;
    if (o.json) {
        nlohmann::ordered_json json;
        json["record"] = o.record;
        json["record_sha256"] = RecordDigest(loaded.record);
        json["record_intact"] = loaded.intact;
        json["intact"] = journal.journal.intact();
        json["head"] = journal.journal.head();
        json["faults"] = nlohmann::ordered_json::array();
        for (const JournalFault& fault : journal.journal.faults)
            json["faults"].push_back({{"entry", fault.sequence}, {"message", fault.message}});
        json["entries"] = nlohmann::ordered_json::array();
        for (const ShownEntry& s : shown) {
            // Each entry exactly as its file holds it, so that the documented recipe applies.
            nlohmann::ordered_json entry = nlohmann::ordered_json::parse(EntryText(s.entry));
            json["entries"].push_back(entry);
        }
        // JSON object keys are strings, so each corrected entry's sequence number is written as
        // text, with its correctedBy value.
        json["corrected_by"] = nlohmann::ordered_json::object();
        for (const ShownEntry& s : shown)
            if (s.corrected())
                json["corrected_by"][std::to_string(s.entry.sequence)] = s.correctedBy;
        // The profile and targets are written only when a review was made, which needs a profile.
        if (journal.review) {
            json["profile"] = journal.review->profile.name;
            json["targets"] = nlohmann::ordered_json::array();
            for (const TargetStatus& t : journal.state.targets)
                json["targets"].push_back(TargetJson(t));
        }
        json["approved"] = journal.state.approval.has_value();
        json["closed"] = journal.state.closed;
        // Compact single-line output; non-ASCII is kept as it is, and invalid UTF-8 is replaced
        // instead of making dump throw.
        WriteStdout(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        return status;
    }
    // The head is shortened to its first 12 characters and left out when empty.
    std::string text =
        "journal of " + EscapedName(o.record) + ": " +
        std::to_string(journal.journal.entries.size()) + " entries, " +
        (journal.journal.intact() ? "intact" : "FAILS ITS CHECK") +
        (journal.journal.head().empty() ? std::string()
                                        : ", head " + journal.journal.head().substr(0, 12)) +
        "\n";
    if (!loaded.intact)
        text += loaded.problem + "\n";
    for (const JournalFault& fault : journal.journal.faults)
        text += "fault: " + fault.message + "\n";
    for (const ShownEntry& s : shown)
        text += std::to_string(s.entry.sequence) + "  " + UtcTimeText(s.entry.time) + "  " +
                EscapedName(EntryWho(s.entry)) + "  " + EntryKindText(s.entry.kind) + "  " +
                EntrySummary(s) + "\n";
    if (journal.review) {
        text += "profile " + journal.review->profile.name + ":\n";
        // `n` counts excursion targets only, so excursions are numbered 1, 2, ... while rules get
        // no number.
        int n = 0;
        for (const TargetStatus& t : journal.state.targets) {
            text += "  " +
                    (t.target.rule ? std::string("rule") : "excursion " + std::to_string(++n)) +
                    " " + t.target.label + ": " + TargetStateText(t.state);
            if (t.acknowledgement)
                text += " (entry " + std::to_string(t.acknowledgement->entry.sequence) + ", " +
                        EscapedName(t.acknowledgement->entry.account) + ", " +
                        t.acknowledgement->fields.at("decision") + ")";
            text += "\n";
        }
    }
    text += std::string("approved: ") + (journal.state.approval ? "yes" : "no") +
            "\nclosed: " + (journal.state.closed ? "yes" : "no") + "\n";
    WriteStdout(text);
    return status;
}

}  // namespace

// All four subcommands write into the same JournalOptions; CLI11 fills only the options of the
// subcommand that was parsed.
JournalCommands AddJournalCommands(CLI::App& app, JournalOptions& o) {
    JournalCommands c;
    // One validator for the decision values, used by both ack and correct.
    auto decisions = CLI::IsMember({"released", "quarantined", "discarded", "returned", "other"});
    c.ack = app.add_subcommand(
        "ack", "Acknowledges an excursion or a triggered rule of a record in its journal");
    c.ack->add_option("RECORD", o.record, "The record file (.halvik)")->required();
    CLI::Option* excursion =
        c.ack->add_option("--excursion", o.excursion, "The excursion's number (1 = the first)")
            ->type_name("N");
    CLI::Option* rule =
        c.ack->add_option("--rule", o.rule, "The triggered rule, as its text is written")
            ->type_name("RULE");
    // CLI11 refuses both options given together; giving neither is caught in RunJournalCommand.
    excursion->excludes(rule);
    c.ack->add_option("--reason", o.reason, "The reason code (reasons.toml)")
        ->type_name("CODE")
        ->required();
    c.ack->add_option("--decision", o.decision, "What was done with the goods")
        ->type_name("released|quarantined|discarded|returned|other")
        ->check(decisions)
        ->required();
    c.ack->add_option("--comment", o.comment, "What you found")->type_name("TEXT")->required();
    c.ack
        ->add_option("--profile", o.profile,
                     "The profile of the review (default: the one the card was last reviewed with)")
        ->type_name("NAME|FILE");

    c.signoff = app.add_subcommand("signoff", "Signs a record off in its journal");
    c.signoff->add_option("RECORD", o.record, "The record file (.halvik)")->required();
    c.signoff->add_option("--meaning", o.meaning, "What the signature means")
        ->type_name("reviewed|approved")
        ->check(CLI::IsMember({"reviewed", "approved"}))
        ->required();
    c.signoff->add_option("--comment", o.comment, "A comment")->type_name("TEXT");
    c.signoff->add_flag("--password-stdin", o.passwordStdin,
                        "Read your login password from standard input (one line) instead of "
                        "asking on the terminal; it is checked and the entry says so");

    c.correct = app.add_subcommand(
        "correct", "Corrects an earlier journal entry with a new one (nothing is ever changed)");
    c.correct->add_option("RECORD", o.record, "The record file (.halvik)")->required();
    c.correct->add_option("--entry", o.entry, "The number of the entry to correct")
        ->type_name("N")
        ->required();
    c.correct->add_option("--why", o.why, "Why it is corrected")->type_name("TEXT")->required();
    c.correct->add_option("--reason", o.reason, "The new reason code")->type_name("CODE");
    c.correct->add_option("--decision", o.decision, "The new decision")->check(decisions);
    c.correct->add_option("--comment", o.comment, "The new comment")->type_name("TEXT");
    c.correct->add_option("--meaning", o.meaning, "A sign-off's new meaning")
        ->check(CLI::IsMember({"reviewed", "approved"}));

    c.journal =
        app.add_subcommand("journal",
                           "A record's journal: every entry, corrections marked, its check and the "
                           "state of each excursion; exit status 1 when it fails its check");
    c.journal->add_option("RECORD", o.record, "The record file (.halvik)")->required();
    c.journal->add_flag("--json", o.json, "One JSON object on standard output");
    c.journal
        ->add_option("--profile", o.profile,
                     "The profile of the review (default: the one the card was last "
                     "reviewed with)")
        ->type_name("NAME|FILE");
    // The returned subcommand pointers belong to `app` and are valid only as long as it exists.
    return c;
}

// Checks ack, signoff and correct in turn, and runs ShowJournal when none of them was parsed.
int RunJournalCommand(const JournalCommands& c, const JournalOptions& o) {
    if (*c.ack) {
        // A rule left empty counts as not given, so this check completes the excludes() set up in
        // AddJournalCommands.
        if (!o.excursion && o.rule.empty())
            throw UsageError("ack: name the excursion (--excursion N) or the rule (--rule RULE)");
        return Acknowledge(o);
    }
    if (*c.signoff)
        return SignOff(o);
    if (*c.correct)
        return Correct(o);
    return ShowJournal(o);
}

// A record with no journal returns 0 and prints nothing; otherwise one "ok" line or one line per
// fault is printed.
int VerifyJournal(const std::string& path, const Record& record) {
    const JournalCheck check = CheckJournal(JournalFolderOf(path), RecordDigest(record));
    if (!check.exists)
        return 0;
    std::string text;
    // The "ok" line with the entry count and shortened head is written only for an intact journal;
    // a failing one lists only its faults.
    if (check.intact())
        text = EscapedName(path) + ": journal ok (" + std::to_string(check.entries.size()) +
               " entries" +
               (check.head().empty() ? std::string() : ", head " + check.head().substr(0, 12)) +
               ")\n";
    for (const JournalFault& fault : check.faults)
        text += EscapedName(path) + ": journal " + fault.message + "\n";
    WriteStdout(text);
    return check.intact() ? 0 : 1;
}

}  // namespace halvik::cli

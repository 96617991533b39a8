// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "records/Record.h"

namespace halvik::cli {

// `ack`, `signoff`, `correct` and `journal`: a record's review journal from a terminal.
struct JournalOptions {
    std::string record;
    std::string profile;  // ack, journal: the profile of the review (default: the card's)
    // ack
    std::optional<int> excursion;
    std::string rule;
    // ack, correct
    std::optional<std::string> reason, decision, comment;
    // signoff, correct
    std::optional<std::string> meaning;
    // signoff: the login password is read from standard input (one line) instead of the terminal
    bool passwordStdin = false;
    // correct
    std::int64_t entry = 0;
    std::string why;
    // journal
    bool json = false;
};

struct JournalCommands {
    CLI::App* ack = nullptr;
    CLI::App* signoff = nullptr;
    CLI::App* correct = nullptr;
    CLI::App* journal = nullptr;
    bool Chosen() const { return *ack || *signoff || *correct || *journal; }
};

// Adds the four subcommands and their options to `app`.
JournalCommands AddJournalCommands(CLI::App& app, JournalOptions& options);

// Runs the chosen one. Exit status: 0 done, 1 (journal) a journal that fails its check; throws
// UsageError or JournalError (status 2) for what cannot be done: a changed record, an unknown
// excursion, rule, reason or entry, a comment the reason needs.
int RunJournalCommand(const JournalCommands& commands, const JournalOptions& options);

// For `verify`: checks the journal beside the record file `path` (when it has one) and prints
// "PATH: journal ok (N entries, head ...)" or one line per fault. 1 when it has faults, else 0.
int VerifyJournal(const std::string& path, const Record& record);

}  // namespace halvik::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "library/RecordFacts.h"

#include "cli/TimeBaseOption.h"

namespace halvik::cli {

// `halvik-cli records`: the records folder through its index.
struct RecordsOptions {
    std::string pid, since, until;
    bool alarm = false, ok = false, incomplete = false, changed = false;
    bool json = false, verify = false, reindex = false;
    bool open = false;  // only records that are not closed (see the journal)
    TimeBaseOption tz;
};

// Adds the `records` subcommand and its options to `app`.
CLI::App* AddRecordsCommand(CLI::App& app, RecordsOptions& options);

// Lists, verifies or reindexes the records folder. Exit status: 0 done, 1 (--verify) a record
// changed after its download or that cannot be read. Throws UsageError for a date that is not
// one, LibraryError when the folder cannot be read.
int RunRecords(const RecordsOptions& options);

// What `records` and `site records` share.
// "YYYY-MM-DD" (the whole day: its first second, or its last with `endOfDay`) or
// "YYYY-MM-DDTHH:MM[:SS]Z" as UTC seconds; throws UsageError naming `option` otherwise.
std::int64_t RecordDate(const std::string& text, const char* option, bool endOfDay);
// One record of a listing as JSON ("file" is `folder`/name) and as a line of text under
// RecordColumnsHeader; `folder` may be a site's name.
nlohmann::ordered_json RecordFactsJson(const std::filesystem::path& folder, const RecordFacts& r,
                                       const TimeBase& base);
std::string RecordColumnsHeader();
std::string RecordFactsLine(const std::filesystem::path& folder, const RecordFacts& r,
                            const TimeBase& base);

}  // namespace halvik::cli

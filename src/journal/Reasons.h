// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvik {

// The reason codes an acknowledgement chooses from: `reasons.toml` in the configuration folder,
// or the defaults shipped with Halvik.
struct ReasonCode {
    std::string code;   // "door-open": lowercase letters, digits and -
    std::string label;  // "Door left open"
    bool commentRequired = true;
    bool operator==(const ReasonCode&) const = default;
};

// Door left open, power failure, defrost cycle, logger misplaced, transport delay, stock
// loading, other; each needing a comment.
const std::vector<ReasonCode>& DefaultReasons();

// $XDG_CONFIG_HOME/halvik/reasons.toml (an absolute $XDG_CONFIG_HOME only), else
// $HOME/.config/halvik/reasons.toml. Only works out the path.
std::filesystem::path ReasonsFilePath();

// Reads the reasons of a file's text: `[[reason]]` tables with `code`, `label` and optionally
// `comment_required`. Throws JournalError naming `fileName` and the line for a file that cannot
// be read, a missing or malformed code or label, an unknown key, a code given twice or no
// reason at all.
std::vector<ReasonCode> ParseReasons(std::string_view text, const std::string& fileName);

// The reasons of the file at `path` (at most 64 KiB), or DefaultReasons() when there is no such
// file. Throws JournalError for a file that is there but cannot be read.
std::vector<ReasonCode> LoadReasons(const std::filesystem::path& path);

// True for a code's form: 1 to 64 lowercase ASCII letters, digits and -.
bool IsReasonCode(std::string_view code);

// The reason with `code`, or nullptr.
const ReasonCode* FindReason(const std::vector<ReasonCode>& reasons, std::string_view code);

}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
#include "journal/Reasons.h"
#include "fileio/HalvikFolders.h"

#include <toml++/toml.h>
#include <fstream>
#include <set>
#include <sstream>

#include "fileio/OutputFile.h"
#include "journal/JournalEntry.h"
#include "records/Record.h"
#include "review/Profiles.h"

namespace halvik {

namespace {

namespace fs = std::filesystem;

// LoadReasons refuses a larger file before reading it.
constexpr std::uintmax_t kMaxReasonsFileSize = 64 * 1024;

// A label is 1 to 200 bytes of UTF-8 with no C0 control character or DEL, so it stays on one line;
// unlike IsCleanText, this check does not refuse C1 characters.
bool IsLabel(std::string_view label) {
    if (label.empty() || label.size() > 200 || !IsUtf8(label))
        return false;
    for (char c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// The message is built from the file name and the line where `where` begins, as the toml++ source
// region gives it.
[[noreturn]] void Refuse(const std::string& fileName, const toml::source_region& where,
                         const std::string& reason) {
    throw JournalError("The reasons file " + EscapedName(fileName) + ":" +
                       std::to_string(where.begin.line) + ": " + reason);
}

}  // namespace

// A function-local static, built once on the first call and shared by every caller; every default
// has commentRequired set to true.
const std::vector<ReasonCode>& DefaultReasons() {
    static const std::vector<ReasonCode> reasons = {
        {"door-open", "Door left open", true},
        {"power-failure", "Power failure", true},
        {"defrost-cycle", "Defrost cycle", true},
        {"logger-misplaced", "Logger misplaced", true},
        {"transport-delay", "Transport delay", true},
        {"stock-loading", "Stock loading", true},
        {"other", "Other", true},
    };
    return reasons;
}

fs::path ReasonsFilePath() {
    return HalvikConfigFolder() / "reasons.toml";
}

// The checks go from the whole file down to each table: parse errors, then unknown top-level keys,
// then the [[reason]] list, then each table's keys, code, label, comment_required and uniqueness.
// A "reason" that is not an array, or is an empty one, is reported as holding no table.
std::vector<ReasonCode> ParseReasons(std::string_view text, const std::string& fileName) {
    toml::table table;
    try {
        table = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        Refuse(fileName, e.source(), std::string(e.description()));
    }
    for (const auto& [key, value] : table)
        if (key.str() != "reason")
            Refuse(fileName, value.source(),
                   "unknown key \"" + std::string(key.str()) +
                       "\" (the file holds [[reason]] tables)");
    const toml::array* list = table["reason"].as_array();
    if (list == nullptr || list->empty())
        throw JournalError("The reasons file " + EscapedName(fileName) +
                           " holds no [[reason]] table.");
    std::vector<ReasonCode> reasons;
    std::set<std::string> codes;
    for (const toml::node& node : *list) {
        const toml::table* reason = node.as_table();
        if (reason == nullptr)
            Refuse(fileName, node.source(), "a reason is not a table");
        for (const auto& [key, value] : *reason)
            if (key.str() != "code" && key.str() != "label" && key.str() != "comment_required")
                Refuse(fileName, value.source(),
                       "unknown key \"" + std::string(key.str()) +
                           "\" (a reason has code, label and comment_required)");
        ReasonCode code;
        const auto codeText = (*reason)["code"].value<std::string>();
        if (!codeText || !IsReasonCode(*codeText))
            Refuse(fileName, reason->source(),
                   "a reason's code is missing or not lowercase letters, digits and -");
        const auto label = (*reason)["label"].value<std::string>();
        if (!label || !IsLabel(*label))
            Refuse(
                fileName, reason->source(),
                "the reason \"" + *codeText + "\" has no label, or one that is not a line of text");
        // comment_required is optional; when it is left out, the ReasonCode default of true stays.
        if (const toml::node* required = reason->get("comment_required")) {
            if (!required->is_boolean())
                Refuse(fileName, required->source(), "comment_required is not true or false");
            code.commentRequired = required->as_boolean()->get();
        }
        // Duplicates are checked after the label, so a repeated code that also has a bad label is
        // reported for its label.
        if (!codes.insert(*codeText).second)
            Refuse(fileName, reason->source(), "the code \"" + *codeText + "\" is given twice");
        code.code = *codeText;
        code.label = *label;
        reasons.push_back(std::move(code));
    }
    return reasons;
}

// A missing path gives the defaults rather than an error, but anything present at the path must be
// a regular file of at most kMaxReasonsFileSize bytes. The file is read in binary so its bytes
// reach the TOML parser unchanged.
std::vector<ReasonCode> LoadReasons(const fs::path& path) {
    std::error_code error;
    if (!fs::exists(path, error))
        return DefaultReasons();
    const std::string name = EscapedName(path.string());
    if (!fs::is_regular_file(path, error))
        throw JournalError("The reasons file " + name + " is not a regular file.");
    if (fs::file_size(path, error) > kMaxReasonsFileSize)
        throw JournalError("The reasons file " + name + " is larger than " +
                           std::to_string(kMaxReasonsFileSize) + " bytes.");
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (!file)
        throw JournalError("The reasons file " + name + " cannot be read.");
    return ParseReasons(text.str(), path.string());
}

// FieldsProblem demands the same form of an entry's "reason": "door-open" passes, while
// "Door-open", "door_open" and "" fail.
bool IsReasonCode(std::string_view code) {
    if (code.empty() || code.size() > 64)
        return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// A linear search that returns the first match. The pointer points into `reasons` and is valid
// only while that vector is unchanged.
const ReasonCode* FindReason(const std::vector<ReasonCode>& reasons, std::string_view code) {
    for (const ReasonCode& reason : reasons)
        if (reason.code == code)
            return &reason;
    return nullptr;
}

}  // namespace halvik

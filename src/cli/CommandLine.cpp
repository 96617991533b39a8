// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>

#include "cli/Output.h"
#include "fileio/OutputFile.h"
#include "records/Record.h"
#include "records/RecordStore.h"

namespace halvik::cli {

namespace {

// The long names of the options of `app` that take a value (not those of its commands: one
// command's flag may share its name with another's option).
void ValueOptions(const CLI::App& app, std::set<std::string>& names) {
    // Options that take no value (flags, minimum of 0 items) and positionals are skipped; only
    // long names are collected, each prefixed with "--".
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_items_expected_min() == 0 || option->get_positional())
            continue;
        for (const std::string& name : option->get_lnames())
            names.insert("--" + name);
    }
}

// atEnd is true when the option was the last word, so no value followed it.
void CheckValue(const std::string& option, std::string_view value, bool atEnd) {
    if (atEnd)
        throw UsageError(option + " needs a value");
    // --tz says itself, for an empty value, where the zones' names are listed.
    if (value.empty() && option != "--tz")
        throw UsageError(option + ": the value is empty");
    // A value starting with "--" means the next option was read as this one's value, as in
    // "--limits --csv out.csv".
    if (value.substr(0, 2) == "--")
        throw UsageError(option + " needs a value, not the option " + std::string(value));
    // A comma, as in "2,5:8", is refused with a hint rather than read as a bad number.
    if (option == "--limits" && value.find(',') != std::string_view::npos)
        throw UsageError("--limits: write the decimal separator as \".\" (LOW:HIGH, 2.5:8)");
}

}  // namespace

// Splits at the first colon; each side must be an optional sign, digits, then optionally "." and
// more digits. "-1.5:4.5" gives {-1.5, 4.5}; ".5", "5.", "1e3" and "2:8:9" (whose high side "8:9"
// is not all digits) are refused.
std::pair<double, double> ParseLimits(std::string_view text) {
    const auto number = [&](std::string_view part) -> std::optional<double> {
        std::string_view digits = part;
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        const std::size_t point = digits.find('.');
        const std::string_view whole = digits.substr(0, point);
        const std::string_view fraction =
            point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
        const auto allDigits = [](std::string_view d) {
            return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        const bool pointWithoutDigits = point != std::string_view::npos && fraction.empty();
        if (whole.empty() || pointWithoutDigits || !allDigits(whole) || !allDigits(fraction))
            return std::nullopt;
        // std::from_chars does not accept a leading '+', so it is dropped; a leading '-' is kept.
        const std::string plain(part.front() == '+' ? part.substr(1) : part);
        double value = 0;
        const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        if (error != std::errc() || end != plain.data() + plain.size())
            return std::nullopt;
        // Adding 0.0 turns -0 into +0, so "-0:5" yields a low limit of plain 0.
        return value + 0.0;  // -0 is 0
    };
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        const auto low = number(text.substr(0, colon));
        const auto high = number(text.substr(colon + 1));
        if (low && high)
            return {*low, *high};
    }
    // Reached when there is no colon or either side fails to parse.
    throw UsageError("--limits: '" + EscapedExcerpt(text) +
                     "' is not LOW:HIGH, two decimal numbers such as 2:8 or -1.5:4.5");
}

CLI::Option* AddLimitsOption(CLI::App& command, std::optional<std::pair<double, double>>& limits,
                             const std::string& description) {
    // The callback runs while CLI11 parses, so a bad value throws UsageError then, and limits must
    // outlive the parse.
    return command
        .add_option_function<std::string>(
            "--limits", [&limits](const std::string& text) { limits = ParseLimits(text); },
            description)
        ->type_name("LOW:HIGH");
}

// Checks argv before CLI11 parses it: the option names come from the app and, when the first word
// is not an option, from the command it names; an unknown command throws, listing every command's
// name.
void CheckCommandLine(const CLI::App& app, int argc, const char* const* argv) {
    std::set<std::string> options;
    ValueOptions(app, options);
    if (argc > 1 && argv[1][0] != '-') {
        const std::string command = argv[1];
        const auto commands = app.get_subcommands({});
        const auto found =
            std::find_if(commands.begin(), commands.end(),
                         [&command](const CLI::App* c) { return c->get_name() == command; });
        if (found == commands.end()) {
            std::string names;
            for (const CLI::App* c : commands)
                names += (names.empty() ? "" : ", ") + c->get_name();
            throw UsageError("unknown command " + EscapedName(command) + " (commands: " + names +
                             ")");
        }
        ValueOptions(**found, options);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Words after "--" are not options, so scanning stops there.
        if (word == "--")
            break;
        // For "--option=value" only the text after the first '=' is checked; it cannot be at the
        // end.
        if (const auto equals = word.find('='); word.substr(0, 2) == "--" && equals != word.npos) {
            const std::string option(word.substr(0, equals));
            if (options.count(option) != 0)
                CheckValue(option, word.substr(equals + 1), false);
        } else if (options.count(std::string(word)) != 0) {
            // For "--option value" the next word is the value and is skipped; when there is none,
            // atEnd makes the check throw "needs a value".
            CheckValue(std::string(word), i + 1 < argc ? argv[i + 1] : "", i + 1 >= argc);
            ++i;
        }
    }
}

int ParseErrorStatus(const CLI::App& app, const CLI::ParseError& error) {
    // An exit code of 0 (such as for --help) is left to app.exit, which prints what was asked and
    // returns its status; any other error is reported with status 2.
    if (error.get_exit_code() == 0)
        return app.exit(error);
    Problem(error.what());
    std::fputs("Run with --help for more information.\n", stderr);
    return 2;
}

// Empty paths and "-" (standard output) are skipped; each other output is compared with the input
// record, with every record file, then with each earlier output, and the first clash throws.
void CheckOutputNames(const std::string& input, const std::vector<OutputName>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputName& output = outputs[i];
        if (output.path.empty() || output.path == "-")
            continue;
        if (!input.empty() && SameFile(output.path, input))
            throw UsageError(output.option + " names the record " + EscapedName(input) +
                             " itself; a record is never overwritten");
        if (IsRecordFile(output.path))
            throw UsageError(output.option + " names the record " + EscapedName(output.path) +
                             "; a record is never overwritten");
        for (std::size_t k = 0; k < i; ++k)
            if (!outputs[k].path.empty() && outputs[k].path != "-" &&
                SameFile(outputs[k].path, output.path))
                throw UsageError(outputs[k].option + " and " + output.option +
                                 " name the same file " + EscapedName(output.path));
    }
}

void CheckOutputFolders(const std::vector<OutputName>& outputs) {
    for (const OutputName& output : outputs) {
        if (output.path.empty() || output.path == "-")
            continue;
        // A bare name such as "out.csv" has an empty parent, so "." is checked instead.
        const std::filesystem::path folder = std::filesystem::path(output.path).parent_path();
        struct stat info {};
        const std::string where = folder.empty() ? std::string(".") : folder.string();
        if (::stat(where.c_str(), &info) != 0)
            throw OutputFileError(EscapedName(output.path), SystemReason(errno));
        // stat succeeded but the path is not a folder, so ENOTDIR gives the reason.
        if (!S_ISDIR(info.st_mode))
            throw OutputFileError(EscapedName(output.path), SystemReason(ENOTDIR));
        // The folder exists but access reports it not writable; errno from that call gives the
        // reason.
        if (::access(where.c_str(), W_OK) != 0)
            throw OutputFileError(EscapedName(output.path), SystemReason(errno));
    }
}

}  // namespace halvik::cli

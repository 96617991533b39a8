// SPDX-License-Identifier: GPL-3.0-or-later
#include "review/Profiles.h"
#include "fileio/HalvikFolders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "fileio/OutputFile.h"
#include "fileio/PublishFile.h"

namespace halvik {

namespace fs = std::filesystem;

namespace {

// Cap for ReadSmallFile: 64 × 1024 = 65536 bytes. Reading stops with an error as soon as more than
// this has arrived, so at most one 8192-byte buffer beyond it is ever held.
constexpr std::uintmax_t kMaxProfileFileSize = 64 * 1024;
// Name of the card memory file. It sits in the folder given to ReadMemory and WriteMemory.
constexpr const char* kMemoryFile = "cards.state";

// A profile name quoted in a message: the characters that show nothing or look like a blank
// are written as \uXXXX, so that a look-alike can be told from the name it imitates.
std::string EscapedProfileName(std::string_view name) {
    std::string text;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        // The sequence length is taken from the lead byte alone: below 0x80 one byte, 0xF0 and up
        // four, 0xE0 and up three, anything else two. For example, 0xE2 starts a three-byte
        // character.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // ASCII bytes and sequences cut off by the end of the name are copied byte by byte, so
        // nothing is decoded past the end of the text. Control bytes and DEL are shown as \xNN
        // instead, so a tab becomes \x09.
        if (at + length > name.size() || length == 1) {
            if (lead < 0x20 || lead == 0x7f) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02x", lead);
                text += escape;
            } else {
                text += name[at];
            }
            ++at;
            continue;
        }
        // The lead byte keeps its low 7 − length bits (mask 0x1F for two bytes, 0x0F for three,
        // 0x07 for four) and each following byte adds six more. The bytes C2 A0 give 0x02 << 6 |
        // 0x20 = 0xA0, the no-break space.
        char32_t c = lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i)
            c = c << 6 | (static_cast<unsigned char>(name[at + i]) & 0x3F);
        // The hidden code points are the no-break space, soft hyphen, Arabic letter mark, the
        // typographic spaces and zero-width and direction marks, line and paragraph separators,
        // embeddings and the narrow no-break space, word joiner and isolates, ideographic space
        // and the byte order mark.
        const bool hidden = c == 0xA0 || c == 0xAD || c == 0x61C || (c >= 0x2000 && c <= 0x200F) ||
                            (c >= 0x2028 && c <= 0x202F) || (c >= 0x2060 && c <= 0x206F) ||
                            c == 0x3000 || c == 0xFEFF;
        if (hidden) {
            char escape[12];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            text += escape;
        } else {
            // Every other character is copied as its original bytes, so the text stays UTF-8
            // wherever it was.
            text.append(name.substr(at, length));
        }
        at += length;
    }
    return text;
}

// A name as a reader sees it: ASCII letters in one case, blanks at either end dropped and runs
// of blanks as one, and the characters that show nothing (text direction marks, zero-width
// spaces and joiners, soft hyphens, byte order marks) left out.
std::string NameAsSeen(std::string_view name) {
    std::string seen;
    // A pending run of blanks is set only once something visible has been kept, so leading blanks
    // are dropped. The single space is written only before the next visible character, so trailing
    // blanks never appear.
    bool blank = false;
    for (std::size_t at = 0; at < name.size();) {
        // Bytes past the end read as 0, which matches no pattern, so a sequence cut off at the end
        // falls through as single bytes.
        const auto byte = [&](std::size_t i) {
            return at + i < name.size() ? static_cast<unsigned char>(name[at + i]) : 0u;
        };
        std::size_t length = 1;
        bool invisible = false, isBlank = false;
        const unsigned b0 = byte(0), b1 = byte(1), b2 = byte(2);
        if (b0 == ' ' || b0 == '\t') {
            isBlank = true;
        } else if (b0 == 0xC2 && (b1 == 0xA0 || b1 == 0xAD)) {
            length = 2;  // no-break space, soft hyphen
            isBlank = b1 == 0xA0;
            invisible = b1 == 0xAD;
        } else if (b0 == 0xD8 && b1 == 0x9C) {
            length = 2;  // Arabic letter mark
            invisible = true;
        } else if (b0 == 0xE2 && b1 == 0x80 &&
                   ((b2 >= 0x8B && b2 <= 0x8F) || (b2 >= 0xAA && b2 <= 0xAE))) {
            length = 3;  // zero-width space to right-to-left mark, embeddings and overrides
            invisible = true;
        } else if (b0 == 0xE2 && b1 == 0x80 &&
                   (b2 == 0x80 || b2 == 0xAF || (b2 >= 0x81 && b2 <= 0x8A))) {
            length = 3;  // the typographic spaces
            isBlank = true;
        } else if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA0 && b2 <= 0xAF) {
            length = 3;  // word joiner, invisible operators, isolates
            invisible = true;
        } else if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) {
            length = 3;  // zero-width no-break space
            invisible = true;
        } else if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) {
            length = 3;  // ideographic space
            isBlank = true;
        }
        if (isBlank) {
            blank = !seen.empty();
        } else if (!invisible) {
            if (blank)
                seen += ' ';
            blank = false;
            // Only ASCII A–Z are lowered. Every multi-byte match above is blank or invisible, so
            // visible non-ASCII characters arrive here one byte at a time and are copied
            // unchanged, and "É" and "é" stay different.
            for (std::size_t i = 0; i < length; ++i) {
                const char c = name[at + i];
                seen += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        at += length;
    }
    return seen;
}

std::string At(const std::string& fileName, const toml::source_region& where) {
    return where.begin.line > 0 ? fileName + ":" + std::to_string(where.begin.line) : fileName;
}

std::string ReadSmallFile(const fs::path& path, const char* what) {
    // `what` names the kind of file in each message, e.g. "The profile file /x/y.toml is a
    // folder."
    const auto fail = [&](const std::string& why) {
        return ProfileError(std::string("The ") + what + " " + path.string() + " " + why);
    };
    // Opened without waiting (a FIFO would hang the read) and checked to be a regular file.
    // Read to its end, not to the size the file system states: files such as those under
    // /proc state 0 bytes and hold more.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw fail("could not be read: " + SystemReason(errno));
    struct stat info {};
    // If fstat fails, info stays zeroed, S_ISDIR is false and the message says the file is not a
    // regular file.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        throw fail(folder ? "is a folder." : "is not a regular file.");
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int reason = errno;
            ::close(fd);
            throw fail("could not be read: " + SystemReason(reason));
        }
        // Zero bytes means end of file. The descriptor is closed on every way out, each throw
        // included.
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxProfileFileSize) {
            ::close(fd);
            throw fail("is too large to be a profile (over 64 KiB).");
        }
    }
    ::close(fd);
    return text;
}

// A range end: a number (°C) or a text with its unit ("35.6F").
double RangeEnd(const toml::node& node, const std::string& fileName, const char* key) {
    // Every message below is prefixed with the file and the line of the value.
    const std::string where = At(fileName, node.source());
    if (const auto number = node.value_exact<double>()) {
        // Written as a negated comparison so that NaN, for which every comparison is false, is
        // rejected along with values beyond kMaxThresholdCelsius. Infinity fails as well.
        if (!(std::fabs(*number) <= kMaxThresholdCelsius))
            throw ProfileError(where + ": " + key + " is not a temperature");
        // Rounded to hundredths: 35.456 becomes 35.46.
        return std::round(*number * 100.0) / 100.0;
    }
    // TOML integers are a separate type that value_exact<double> does not match. A bare 8 is
    // therefore handled here and checked against the same bound, truncated to a whole number.
    if (const auto whole = node.value_exact<int64_t>()) {
        const auto farthest = static_cast<std::int64_t>(kMaxThresholdCelsius);
        if (*whole < -farthest || *whole > farthest)
            throw ProfileError(where + ": " + key + " is not a temperature");
        return static_cast<double>(*whole);
    }
    if (const auto text = node.value_exact<std::string>()) {
        try {
            // A text such as "46.4F" goes to ParseTemperature, and its RuleError reason is kept in
            // the message.
            return ParseTemperature(*text);
        } catch (const RuleError& e) {
            throw ProfileError(where + ": " + key + " '" + *text +
                               "' is not a temperature: " + e.Reason());
        }
    }
    throw ProfileError(where + ": " + key +
                       " must be a number of \u00b0C or a text such as \"46.4F\"");
}

std::string Quoted(std::string_view text) {
    // toml++ prints the value as a TOML string with quotes and escapes. A name or rule holding
    // quotes, backslashes or control characters therefore reads back unchanged through
    // toml::parse.
    std::ostringstream out;
    out << toml::value<std::string>(std::string(text));
    return out.str();
}

std::string FileStem(const std::string& name) {
    // Letters are lowered, digits kept, and each run of anything else becomes one hyphen, never a
    // leading one. "Vaccine Fridge #2" gives "vaccine-fridge-2". A name with no ASCII letter or
    // digit gives "profile", and a long one is cut to 60 characters.
    std::string stem;
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool upper = c >= 'A' && c <= 'Z';
        if (keep || upper)
            stem += upper ? static_cast<char>(c - 'A' + 'a') : c;
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    return stem.empty() ? "profile" : stem.substr(0, 60);
}

}  // namespace

// The presets. Each follows a published practice; the numbers are the ones in common use:
// - vaccine-refrigerator: the alarm settings of 30-day electronic temperature recorders for
//   vaccine refrigerators in international immunisation programmes (freeze alarm at -0.5 °C for
//   60 minutes, heat alarm above +8 °C for 10 hours), range 2-8 °C.
// - shipping-indicator: the same programmes' electronic shipping indicators (+45 °C for
//   1 hour, +30 °C for 10 hours in total, -0.5 °C for 1 hour), range 2-8 °C for the vaccines
//   they travel with.
// - refrigerated-2-8: the labelled storage of refrigerated medicines, 2-8 °C, where any reading
//   outside is an excursion to act on.
// - frozen-food: quick-frozen foodstuffs kept at -18 °C or colder, with brief rises of at most
//   3 °C tolerated in distribution (alarm above -15 °C).
// - controlled-room: pharmacopoeial controlled room temperature, 20-25 °C, excursions between
//   15 and 30 °C allowed, spikes up to 40 °C for no more than 24 hours, mean kinetic temperature
//   not above 25 °C.
const std::vector<NamedProfile>& PresetProfiles() {
    // Built once on first call, as a function-local static initialised once even across threads,
    // and returned by reference afterwards. Each rule text goes through ParseRule, so presets use
    // the same rule grammar as profile files.
    static const std::vector<NamedProfile> presets = [] {
        struct Row {
            const char* name;
            std::optional<double> low, high;
            std::vector<const char*> rules;
            const char* source;
        };
        const Row rows[] = {
            {"vaccine-refrigerator",
             2.0,
             8.0,
             {"<=-0.5 for 60min", ">8 for 10h"},
             "30-day vaccine refrigerator recorder alarms"},
            {"shipping-indicator",
             2.0,
             8.0,
             {">=45 for 1h", ">=30 total 10h", "<=-0.5 for 1h"},
             "vaccine shipping indicator alarms"},
            {"refrigerated-2-8",
             2.0,
             8.0,
             {"<2", ">8"},
             "refrigerated medicines, any excursion an alarm"},
            {"frozen-food",
             std::nullopt,
             -18.0,
             {">-15"},
             "quick-frozen food, -18 \u00b0C with brief rises of 3 \u00b0C"},
            {"controlled-room",
             20.0,
             25.0,
             {"<15", ">30 total 24h", ">40", "mkt>25"},
             "controlled room temperature 20-25 \u00b0C"},
        };
        std::vector<NamedProfile> list;
        for (const Row& row : rows) {
            NamedProfile named;
            named.profile.name = row.name;
            named.profile.low = row.low;
            named.profile.high = row.high;
            for (const char* rule : row.rules)
                named.profile.rules.push_back(ParseRule(rule));
            // This flag is what ListProfiles, SaveProfile, CheckProfileDraft and DeleteProfile
            // test to refuse changes to these profiles.
            named.preset = true;
            named.source = row.source;
            list.push_back(std::move(named));
        }
        return list;
    }();
    return presets;
}

fs::path ProfileFolderPath() {
    // Profile files live in the "profiles" subfolder of HalvikConfigFolder().
    return HalvikConfigFolder() / "profiles";
}

LimitProfile ParseProfileText(std::string_view text, const std::string& fileName,
                              const std::string& fallbackName) {
    toml::table table;
    try {
        // fileName is passed to toml++ as the source path, so parse errors carry it together with
        // the line.
        table = toml::parse(text, fileName);
    } catch (const toml::parse_error& e) {
        throw ProfileError(At(fileName, e.source()) + ": " + std::string(e.description()));
    }
    LimitProfile profile;
    // The fallback name stands unless the file has its own name key.
    profile.name = fallbackName;
    // An unknown key throws at once. "description" is accepted and ignored, so a file can carry a
    // note.
    for (auto&& [key, node] : table) {
        const std::string where = At(fileName, key.source());
        if (key == "name") {
            const auto name = node.value_exact<std::string>();
            if (!name)
                throw ProfileError(where + ": name must be a text");
            profile.name = *name;
        } else if (key == "low") {
            profile.low = RangeEnd(node, fileName, "low");
        } else if (key == "high") {
            profile.high = RangeEnd(node, fileName, "high");
        } else if (key == "rules") {
            const toml::array* rules = node.as_array();
            if (!rules)
                throw ProfileError(where +
                                   ": rules must be a list of texts, such as [\">8 for 30min\"]");
            // Each rule must be a text, and ParseRule's error is given the rule's own line in the
            // file.
            for (const toml::node& rule : *rules) {
                const auto ruleText = rule.value_exact<std::string>();
                if (!ruleText)
                    throw ProfileError(At(fileName, rule.source()) + ": a rule must be a text");
                try {
                    profile.rules.push_back(ParseRule(*ruleText));
                } catch (const RuleError& e) {
                    throw ProfileError(At(fileName, rule.source()) + ": " + e.what());
                }
            }
        } else if (key != "description") {
            throw ProfileError(where + ": unknown key '" + std::string(key.str()) +
                               "' (name, low, high, rules, description)");
        }
    }
    // The whole profile is checked only after every key was read, since ProfileProblem sees the
    // name, range and rules together.
    if (const std::string problem = ProfileProblem(profile); !problem.empty())
        throw ProfileError(fileName + ": " + problem);
    return profile;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    return NameAsSeen(a) == NameAsSeen(b);
}

std::string ProfileText(const LimitProfile& profile) {
    // The text reads back through ParseProfileText: the name and rules go through Quoted and the
    // ends through ThresholdText. An absent end is left out, so the range stays open.
    std::string text = "name = " + Quoted(profile.name) + "\n";
    text +=
        "# Temperatures in \u00b0C (or a text with F: \"46.4F\"); leave an end out for an open "
        "range.\n";
    if (profile.low)
        text += "low = " + ThresholdText(*profile.low) + "\n";
    if (profile.high)
        text += "high = " + ThresholdText(*profile.high) + "\n";
    text += "rules = [";
    for (std::size_t i = 0; i < profile.rules.size(); ++i)
        text += (i ? ", " : "") + Quoted(RuleText(profile.rules[i]));
    return text + "]\n";
}

LimitProfile LoadProfileFile(const fs::path& path) {
    // The file stem names a profile that has no name key: "fridge.toml" gives "fridge".
    const std::string text = ReadSmallFile(path, "profile file");
    return ParseProfileText(text, path.string(), path.stem().string());
}

ProfileList ListProfiles(const fs::path& folder) {
    ProfileList list;
    // Presets always come first. A folder that does not exist, or whose existence cannot be
    // checked, leaves just them with no problem recorded.
    list.profiles = PresetProfiles();
    std::error_code error;
    if (!fs::exists(folder, error))
        return list;
    std::vector<fs::path> files;
    fs::directory_iterator it(folder, error);
    // Only ".toml" entries are taken. An error while iterating stops the loop and drops every user
    // profile, reporting one problem instead.
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (it->path().extension() == ".toml")
            files.push_back(it->path());
    if (error) {
        list.problems.push_back("The profile folder " + folder.string() +
                                " could not be read: " + SystemReason(error.value()));
        return list;
    }
    // Files are taken in path order, so when two files claim the same name the earlier path keeps
    // it and the later one is reported.
    std::sort(files.begin(), files.end());
    std::vector<NamedProfile> users;
    for (const fs::path& file : files) {
        try {
            NamedProfile named;
            named.profile = LoadProfileFile(file);
            named.file = file;
            // A look-alike (another case, a trailing blank, a direction mark) is the same name.
            const auto same = [&](const NamedProfile& other) {
                return SameProfileName(other.profile.name, named.profile.name);
            };
            const auto preset = std::find_if(list.profiles.begin(), list.profiles.end(), same);
            const auto user = std::find_if(users.begin(), users.end(), same);
            if (preset != list.profiles.end())
                throw ProfileError(file.string() + ": the name '" +
                                   EscapedProfileName(named.profile.name) + "' is a preset's (" +
                                   preset->profile.name + ")");
            if (user != users.end())
                throw ProfileError(file.string() + ": the name '" + named.profile.name +
                                   "' is already the profile of " + user->file.string());
            users.push_back(std::move(named));
        } catch (const ProfileError& e) {
            // A bad or clashing file is left out and its message recorded, and the other files
            // still load.
            list.problems.push_back(e.what());
        }
    }
    // User profiles follow the presets, sorted by name in byte order, so "Zeta" comes before
    // "alpha".
    std::sort(users.begin(), users.end(), [](const NamedProfile& a, const NamedProfile& b) {
        return a.profile.name < b.profile.name;
    });
    list.profiles.insert(list.profiles.end(), users.begin(), users.end());
    return list;
}

NamedProfile ResolveProfile(std::string_view nameOrFile, const fs::path& folder) {
    const std::string argument(nameOrFile);
    const ProfileList list = ListProfiles(folder);
    // Listed profiles are matched on the exact name first, and only then is the argument tried as
    // a path.
    for (const NamedProfile& named : list.profiles)
        if (named.profile.name == argument)
            return named;
    // An argument with a slash or ending in ".toml" is read as a file. That file need not be in
    // the profile folder, and it is checked against preset names only.
    if (argument.find('/') != std::string::npos || argument.ends_with(".toml")) {
        NamedProfile named;
        named.profile = LoadProfileFile(argument);
        named.file = argument;
        // A preset's name means the preset: a file cannot pass itself off as one.
        for (const NamedProfile& preset : PresetProfiles())
            if (SameProfileName(preset.profile.name, named.profile.name))
                throw ProfileError(argument + ": the name '" +
                                   EscapedProfileName(named.profile.name) + "' is a preset's (" +
                                   preset.profile.name +
                                   "); a profile file needs a name of its own");
        return named;
    }
    std::string message = "no profile is named '" + argument + "' (halvik-cli profiles lists them)";
    // The listing's problems are appended, so a file that failed to load explains why its name was
    // not found.
    for (const std::string& problem : list.problems)
        message += "\n" + problem;
    throw ProfileError(message);
}

fs::path SaveProfile(const fs::path& folder, const LimitProfile& profile,
                     const std::optional<fs::path>& replacing) {
    // Checked before any file is touched.
    if (const std::string problem = ProfileProblem(profile); !problem.empty())
        throw ProfileError("The profile cannot be saved: " + problem);
    for (const NamedProfile& named : ListProfiles(folder).profiles) {
        if (!SameProfileName(named.profile.name, profile.name))
            continue;
        if (named.preset)
            throw ProfileError("The name '" + profile.name + "' is a preset's; choose another.");
        // The only clash allowed is with the file being replaced. Paths are compared through
        // weakly_canonical, so "./a.toml" and its absolute form match.
        if (!replacing || fs::weakly_canonical(*replacing) != fs::weakly_canonical(named.file))
            throw ProfileError("The name '" + profile.name + "' is already the profile of " +
                               named.file.string() + ".");
    }
    const std::string text = ProfileText(profile);
    try {
        if (replacing) {
            // Replacing writes over the given path and keeps that file name even when the
            // profile's name changed.
            WriteOutputFile(replacing->string(), text);
            return *replacing;
        }
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw OutputFileError(folder.string(), SystemReason(error.value()));
        const std::string stem = FileStem(profile.name);
        // A new file, never over one: another profile (or another computer's save) may hold
        // the name, and then the next suffix is tried.
        for (int n = 1; n <= 100; ++n) {
            const fs::path target =
                folder / (n == 1 ? stem + ".toml" : stem + "-" + std::to_string(n) + ".toml");
            if (PublishNewFile(target, text))
                return target;
        }
        throw OutputFileError((folder / (stem + ".toml")).string(),
                              "a hundred profile files of this name exist already");
    } catch (const OutputFileError& e) {
        // OutputFileError becomes ProfileError, so callers handle one error type.
        throw ProfileError(e.what());
    }
}

namespace {

std::string Trimmed(std::string_view text) {
    // Carriage return counts as blank, so lines of text with CRLF endings trim cleanly.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

DraftCheck CheckProfileDraft(const ProfileDraft& draft, const std::vector<NamedProfile>& others,
                             const fs::path& editing) {
    DraftCheck check;
    LimitProfile profile;
    // The trimmed name is checked alone first, so a bad name is reported before the range or rules
    // are looked at.
    profile.name = Trimmed(draft.name);
    if (const std::string problem = ProfileProblem(LimitProfile{profile.name, {}, {}, {}});
        !problem.empty()) {
        check.problem = problem;
        return check;
    }
    for (const NamedProfile& other : others) {
        if (!SameProfileName(other.profile.name, profile.name))
            continue;
        if (other.preset) {
            check.problem = "'" + profile.name +
                            "' is a preset's name: presets cannot be changed; give your "
                            "profile a name of its own";
            return check;
        }
        std::error_code error;
        // A clash with a user profile is allowed only when that profile is the file being edited.
        // If fs::equivalent fails, for example because a file is gone, it returns false and the
        // name counts as taken.
        if (editing.empty() || !fs::equivalent(editing, other.file, error)) {
            check.problem = "'" + profile.name + "' is already the name of the profile in " +
                            other.file.string();
            return check;
        }
    }
    // An empty end leaves that side of the range open. Otherwise the text must parse as a
    // temperature, and the first failure is recorded in check.
    const auto end = [&check](const std::string& written, const char* which,
                              std::optional<double>& into) {
        const std::string text = Trimmed(written);
        if (text.empty())
            return true;
        try {
            into = ParseTemperature(text);
            return true;
        } catch (const RuleError& e) {
            check.problem = std::string("the range's ") + which + " end '" + text +
                            "' is not a temperature: " + e.Reason();
            return false;
        }
    };
    // The high end is not parsed when the low end already failed.
    if (!end(draft.low, "low", profile.low) || !end(draft.high, "high", profile.high))
        return check;
    std::istringstream lines(draft.rules);
    std::string line;
    // Lines are numbered from 1 with blank ones counted, so the number matches the line in the
    // editor, though blank lines are skipped.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (Trimmed(line).empty())
            continue;
        try {
            // The untrimmed line goes to ParseRule, so the error's position counts from the start
            // of the line as typed.
            profile.rules.push_back(ParseRule(line));
        } catch (const RuleError& e) {
            check.problem = "line " + std::to_string(number) + ": " + e.what();
            check.rulesLine = number;
            check.rulesPosition = e.Position();
            return check;
        }
    }
    // The range and rules are checked together last, as ParseProfileText does for a file.
    if (const std::string problem = ProfileProblem(profile); !problem.empty()) {
        check.problem = problem;
        return check;
    }
    // check.profile is set only when no problem was found.
    check.profile = std::move(profile);
    return check;
}

ProfileDraft DraftOf(const LimitProfile& profile) {
    ProfileDraft draft;
    // This gives the texts CheckProfileDraft reads back: each rule on its own line, and an open
    // end as an empty text.
    draft.name = profile.name;
    if (profile.low)
        draft.low = ThresholdText(*profile.low);
    if (profile.high)
        draft.high = ThresholdText(*profile.high);
    for (const AlarmRule& rule : profile.rules)
        draft.rules += RuleText(rule) + "\n";
    return draft;
}

void DeleteProfile(const NamedProfile& named) {
    // A profile with no file has nothing to delete and is refused with the same message as a
    // preset.
    if (named.preset || named.file.empty())
        throw ProfileError("The preset '" + named.profile.name + "' cannot be deleted.");
    // Only the file as it was read: a file changed or put in its place since then is the user's
    // newer work, and stays.
    LimitProfile now;
    try {
        now = LoadProfileFile(named.file);
    } catch (const ProfileError& e) {
        throw ProfileError(std::string(e.what()) + "\nThe profile '" + named.profile.name +
                           "' was not deleted.");
    }
    // The file is compared with the profile as first read, and any difference keeps it.
    if (!(now == named.profile))
        throw ProfileError("The file " + named.file.string() +
                           " has changed since it was read; the profile '" + named.profile.name +
                           "' was not deleted. Reload the profiles and try again.");
    std::error_code error;
    // remove returns false without an error when the file is already gone, and that case is
    // reported as ENOENT.
    if (!fs::remove(named.file, error) || error)
        throw ProfileError("The profile file " + named.file.string() + " could not be deleted: " +
                           SystemReason(error ? error.value() : ENOENT));
}

namespace {

// Far more than the memory of every card ever made: a bound only against a file that is not one.
constexpr std::size_t kMaxMemoryBytes = std::size_t(64) << 20;

// Every card the memory holds. A missing memory holds none; one that cannot be read or is
// damaged throws ProfileError, so that it is never overwritten with what little is known now.
std::map<std::string, std::string> ReadMemory(const fs::path& folder) {
    const fs::path file = folder / kMemoryFile;
    std::optional<std::string> text;
    try {
        text = ReadKeptFile(file.string(), kMaxMemoryBytes);
    } catch (const KeptFileError& e) {
        throw ProfileError("The card memory " + file.string() +
                           " could not be read: " + e.Reason() + " It was left as it is.");
    }
    std::map<std::string, std::string> cards;
    // No text from ReadKeptFile means there is no memory yet, which reads as an empty map.
    if (!text)
        return cards;
    toml::table table;
    try {
        table = toml::parse(*text);
    } catch (const toml::parse_error& e) {
        throw ProfileError("The card memory " + At(file.string(), e.source()) + " is damaged (" +
                           std::string(e.description()) +
                           "); it was left as it is. Repair or remove it to remember cards "
                           "again.");
    }
    // Keys are card PIDs and values are profile names. Any value that is not a text fails the
    // whole read, so a partly read memory is never written back.
    for (auto&& [key, node] : table) {
        const auto value = node.value_exact<std::string>();
        if (!value)
            throw ProfileError("The card memory " + At(file.string(), node.source()) +
                               " is damaged (a card's profile is not a text); it was left as it "
                               "is. Repair or remove it to remember cards again.");
        cards[std::string(key.str())] = *value;
    }
    return cards;
}

void WriteMemory(const fs::path& folder, const std::map<std::string, std::string>& cards) {
    // std::map keeps PIDs sorted, so the file is written in PID order, and quoting each key lets
    // any PID be a TOML key.
    std::string text = "# The limit profile each card (by PID) was last reviewed with.\n";
    for (const auto& [card, profile] : cards)
        text += Quoted(card) + " = " + Quoted(profile) + "\n";
    try {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            throw OutputFileError(folder.string(), SystemReason(error.value()));
        WriteOutputFile((folder / kMemoryFile).string(), text, OutputFile::Target::Kept);
    } catch (const OutputFileError& e) {
        throw ProfileError(e.what());
    }
}

}  // namespace

std::optional<LimitProfile> RememberedProfileOf(const fs::path& folder, std::string_view pid) {
    const std::optional<std::string> name = RememberedProfile(folder, pid);
    if (!name)
        return std::nullopt;
    // A remembered name that no longer resolves makes ResolveProfile throw ProfileError; it is not
    // turned into no profile.
    return ResolveProfile(*name, folder).profile;
}

std::optional<std::string> RememberedProfile(const fs::path& folder, std::string_view pid) {
    const std::map<std::string, std::string> cards = ReadMemory(folder);
    const auto found = cards.find(std::string(pid));
    // An empty remembered name is treated the same as no entry.
    if (found == cards.end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

void RememberProfile(const fs::path& folder, std::string_view pid, std::string_view name) {
    // Each change reads the whole memory first. Because ReadMemory throws on a damaged file, the
    // file is never replaced with just this one card.
    std::map<std::string, std::string> cards = ReadMemory(folder);
    // An empty name forgets the card.
    if (name.empty())
        cards.erase(std::string(pid));
    else
        cards[std::string(pid)] = std::string(name);
    WriteMemory(folder, cards);
}

void RenameRememberedProfile(const fs::path& folder, std::string_view from, std::string_view to) {
    std::map<std::string, std::string> cards = ReadMemory(folder);
    bool changed = false;
    for (auto it = cards.begin(); it != cards.end();) {
        // Names compare exactly here, not through SameProfileName.
        if (it->second != from) {
            ++it;
            continue;
        }
        changed = true;
        // An empty new name forgets every card that used the old one.
        if (to.empty()) {
            it = cards.erase(it);
        } else {
            it->second = std::string(to);
            ++it;
        }
    }
    // The file is rewritten only when some card used the old name.
    if (changed)
        WriteMemory(folder, cards);
}

}  // namespace halvik

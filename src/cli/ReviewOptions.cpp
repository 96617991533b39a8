// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ReviewOptions.h"

#include <cmath>
#include <cstdio>

#include "cli/NameJson.h"
#include "cli/Output.h"
#include "logger/DecimalText.h"
#include "records/Record.h"
#include "shown/ShownReadings.h"

namespace halvik::cli {

namespace {

// Always °C, whatever the shown unit; it follows the MKT of an MKT rule.
const std::string kDegrees = " \u00b0C";

// When reading `index`'s interval ends: a rule's trigger time, an excursion's end.
std::string At(const ShownRecord& shown, int index) {
    // A negative index stands for no known reading. `after` asks for the end of that reading's
    // interval, which is when a rule triggers or an excursion ends.
    return index < 0 ? "unknown" : ShownTimeText(shown, static_cast<std::size_t>(index), true);
}

// The start of the reading's interval, used for where an excursion begins.
std::string StartOf(const ShownRecord& shown, int index) {
    return index < 0 ? "unknown" : ShownTimeText(shown, static_cast<std::size_t>(index));
}

// Turns the "unknown" text back into JSON null. This relies on ShownTimeText and At returning
// exactly "unknown" when there is no time.
nlohmann::ordered_json TimeJson(const std::string& text) {
    return text == "unknown" ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json Optional(const std::optional<double>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Rounds to two decimals for JSON, so 33.3333 becomes 33.33; the text output shows one decimal
// through PercentText.
double Percent(double value) {
    return std::round(value * 100.0) / 100.0;
}

std::string PercentText(double value) {
    return FixedDecimalText(value, 1) + " %";
}

// " °C" or " °F".
std::string UnitSuffix(TemperatureUnit unit) {
    return std::string(" ") + UnitText(unit);
}

// Four cases: both ends ("2 to 8 °C"), only a low end ("from …"), only a high end ("up to …"), or
// "none".
std::string RangeText(const LimitProfile& profile) {
    const std::string unit = UnitSuffix(profile.rangeUnit);
    if (profile.low && profile.high)
        return ThresholdText(*profile.low) + " to " + ThresholdText(*profile.high) + unit;
    if (profile.low)
        return "from " + ThresholdText(*profile.low) + unit;
    if (profile.high)
        return "up to " + ThresholdText(*profile.high) + unit;
    return "none";
}

// Pads the name to 15 columns. The 24-byte label would cut a name after 23 characters, and the
// names used here are all shorter than 15.
std::string Line(const char* name, const std::string& value) {
    char label[24];
    std::snprintf(label, sizeof label, "%-15s", name);
    return label + value + "\n";
}

}  // namespace

// `withFailOption` decides whether the command also offers --fail-on-alarm.
void AddReviewOptions(CLI::App& command, ReviewRequest& request, bool withFailOption) {
    command
        .add_option("--profile", request.profile,
                    "Review the readings under this limit profile: a preset's or your profile's "
                    "name (halvik-cli profiles lists them) or a profile file")
        ->type_name("NAME|FILE");
    // allow_extra_args(false) makes each --alarm take one rule, so several rules need the option
    // repeated.
    command
        .add_option("--alarm", request.alarms,
                    "An alarm rule, such as '>8 for 30min', '>=30 total 10h' or 'mkt>25' "
                    "(thresholds in \u00b0C, or with F: '>46.4F'); may be given more than once")
        ->type_name("RULE")
        ->allow_extra_args(false);
    if (withFailOption)
        command.add_flag("--fail-on-alarm", request.failOnAlarm,
                         "Exit status 1 when the review's verdict is ALARM");
}

// Returns nothing when no review was asked for. A named profile is resolved from the presets and
// the user's folder; otherwise a "command line" profile carries the --limits range, if any. Alarm
// rules are added to either one.
std::optional<NamedProfile> RequestedProfile(const ReviewRequest& request,
                                             const std::optional<std::pair<double, double>>& limits,
                                             TemperatureUnit limitsUnit) {
    if (!request.Asked())
        return std::nullopt;
    NamedProfile named;
    if (!request.profile.empty()) {
        named = ResolveProfile(request.profile, ProfileFolderPath());
    } else {
        named.profile.name = "command line";
        // The range is judged in the unit it was given in, as a bare range is.
        if (limits) {
            named.profile.low = limits->first;
            named.profile.high = limits->second;
            named.profile.rangeUnit = limitsUnit;
        }
    }
    for (const std::string& text : request.alarms) {
        try {
            named.profile.rules.push_back(ParseRule(text));
        } catch (const RuleError& e) {
            // The message gives the rule's text, the position the parser stopped at, and its
            // reason, with the reason cut to 160 characters.
            throw UsageError("--alarm: rule '" + EscapedExcerpt(text) + "', at " +
                             std::to_string(e.Position()) + ": " + EscapedExcerpt(e.Reason(), 160));
        }
    }
    // Checked after the rules are added, so a bad rule combination is refused as well as a bad
    // range.
    if (const std::string problem = ProfileProblem(named.profile); !problem.empty())
        throw UsageError("the profile cannot be used: " + problem);
    return named;
}

// The range is kept in the unit it was given in. An unusable range is refused as a usage error of
// --limits.
LimitProfile BareRangeProfile(double low, double high, TemperatureUnit unit) {
    LimitProfile profile;
    profile.name = "limits";
    profile.low = low;
    profile.high = high;
    profile.rangeUnit = unit;
    if (const std::string problem = ProfileProblem(profile); !problem.empty())
        throw UsageError("--limits: " + problem);
    return profile;
}

// ShownReadings is built again from the record's bytes, and its count must match the summary's
// rows. Otherwise the trigger and excursion indexes would point at the wrong shown times.
ReviewResult ReviewRecord(const Record& record, const RecordSummary& summary,
                          const LimitProfile& profile) {
    const ShownReadings shown(record.header, record.readings, summary.unit);
    if (shown.count() != summary.count)
        throw std::runtime_error(
            "the readings cannot be reviewed: " + std::to_string(shown.count()) + " values for " +
            std::to_string(summary.count) + " rows");
    return Review(shown, profile);
}

std::optional<ReviewResult> ReviewDownload(const Record& record, const RecordSummary& summary,
                                           const ReviewRequest& request,
                                           const std::optional<NamedProfile>& requested) {
    const std::filesystem::path folder = ProfileFolderPath();
    if (requested) {
        // Only a profile found by its name can be found again for the next download.
        const bool byName = !request.profile.empty() && request.alarms.empty() &&
                            requested->profile.name == request.profile;
        if (byName) {
            try {
                // Failing to remember is reported, but the review still goes ahead.
                RememberProfile(folder, summary.pid, requested->profile.name);
            } catch (const ProfileError& e) {
                Problem(std::string("the card's profile could not be remembered: ") + e.what());
            }
        }
        return ReviewRecord(record, summary, requested->profile);
    }
    // With nothing requested, the review uses the profile remembered for this card's PID. If the
    // lookup fails, or nothing is remembered, there is no review.
    std::optional<std::string> remembered;
    try {
        remembered = RememberedProfile(folder, summary.pid);
    } catch (const ProfileError& e) {
        Problem(std::string("the card's remembered profile cannot be looked up: ") + e.what());
        return std::nullopt;
    }
    if (!remembered)
        return std::nullopt;
    try {
        // Any failure to resolve the remembered profile or to review under it is reported as a
        // problem, and the download is shown without a review.
        return ReviewRecord(record, summary, ResolveProfile(*remembered, folder).profile);
    } catch (const std::exception& e) {
        Problem("the profile this card was last reviewed with cannot be used: " +
                std::string(e.what()));
        return std::nullopt;
    }
}

std::string VerdictLine(const ReviewResult& review, const ShownRecord& shown) {
    // No readings give no verdict; an incomplete download says so beside its verdict.
    if (review.readingCount == 0)
        return "NONE: no readings to judge";
    // The incomplete-download mark follows the verdict, and after any triggered rule.
    const std::string incomplete = shown.summary.complete ? "" : " (INCOMPLETE download)";
    if (review.firstTriggered < 0)
        return VerdictText(review.verdict) + incomplete;
    // firstTriggered indexes review.rules; a negative value means no rule triggered.
    const RuleStatus& first = review.rules[static_cast<std::size_t>(review.firstTriggered)];
    return std::string(VerdictText(review.verdict)) + ": " + RuleLabel(first.rule) +
           ", triggered " + At(shown, first.triggerIndex) + incomplete;
}

std::string ReviewText(const ReviewResult& review, const ShownRecord& shown) {
    std::string out =
        Line("profile", review.profile.name + " (range " + RangeText(review.profile) + ")");
    out += Line("verdict", VerdictLine(review, shown));
    out += Line("time in range", std::to_string(review.inRangeMinutes) + " min (" +
                                     PercentText(review.inRangePercent) + ")");
    out += Line("time above", std::to_string(review.aboveMinutes) + " min (" +
                                  PercentText(review.abovePercent) + ")");
    out += Line("time below", std::to_string(review.belowMinutes) + " min (" +
                                  PercentText(review.belowPercent) + ")");
    // An MKT rule shows its MKT, or "no MKT". Every other rule shows its total and longest minutes
    // and its run count, as "1 run" or "N runs".
    for (const RuleStatus& s : review.rules) {
        std::string value = RuleLabel(s.rule) + ": ";
        value += s.triggered ? "triggered " + At(shown, s.triggerIndex) : "not triggered";
        if (s.rule.kind == RuleKind::Mkt)
            value += s.mkt ? ", MKT " + ThresholdText(*s.mkt) + kDegrees : ", no MKT";
        else
            value += ", total " + std::to_string(s.totalMinutes) + " min, longest " +
                     std::to_string(s.longestMinutes) + " min, " + std::to_string(s.runs) +
                     (s.runs == 1 ? " run" : " runs");
        out += Line("rule", value);
    }
    // Each excursion runs from the start of its first reading's interval to the end of its last.
    // Its values are in the profile's range unit, which can differ from the shown unit.
    for (const ReviewExcursion& e : review.excursions) {
        std::string value = std::string(e.above ? "above " : "below ") + StartOf(shown, e.first) +
                            " to " + At(shown, e.last) + ", " + std::to_string(e.minutes()) +
                            " min";
        const std::string unit = UnitSuffix(review.profile.rangeUnit);
        // Without a peak, no reading in the excursion was a possible value, so only its span is
        // given.
        if (e.peak)
            value += ", peak " + ThresholdText(*e.peak) + unit + " (" + ThresholdText(*e.lowest) +
                     " to " + ThresholdText(*e.highest) + unit + ")";
        else
            value += ", no possible reading";
        out += Line("out of range", value);
    }
    return out;
}

void AddReviewJson(nlohmann::ordered_json& j, const ReviewResult& review,
                   const ShownRecord& shown) {
    nlohmann::ordered_json ruleTexts = nlohmann::ordered_json::array();
    for (const AlarmRule& rule : review.profile.rules)
        ruleTexts.push_back(RuleText(rule));
    j["profile"] = {{"name", review.profile.name},
                    {"low", Optional(review.profile.low)},
                    {"high", Optional(review.profile.high)},
                    {"rules", std::move(ruleTexts)}};
    // A range given in °F is kept and judged in °F: its ends and the excursions' values are then
    // °F, and say so.
    if (review.profile.rangeUnit == TemperatureUnit::Fahrenheit)
        j["profile"]["unit"] = "F";
    // "NONE" for no readings, matching the text's "NONE: no readings to judge".
    j["verdict"] = review.readingCount == 0 ? "NONE" : VerdictText(review.verdict);
    nlohmann::ordered_json rules = nlohmann::ordered_json::array();
    for (const RuleStatus& s : review.rules) {
        nlohmann::ordered_json rule = {
            {"rule", RuleText(s.rule)},
            {"triggered", s.triggered},
            {"at", s.triggered ? TimeJson(At(shown, s.triggerIndex)) : nullptr},
            {"total_minutes", s.totalMinutes},
            {"longest_minutes", s.longestMinutes},
            {"runs", s.runs}};
        if (s.rule.kind == RuleKind::Mkt)
            rule["mkt"] = Optional(s.mkt);
        rules.push_back(std::move(rule));
    }
    j["rules"] = std::move(rules);
    nlohmann::ordered_json excursions = nlohmann::ordered_json::array();
    for (const ReviewExcursion& e : review.excursions)
        excursions.push_back({{"side", e.above ? "above" : "below"},
                              {"start", TimeJson(StartOf(shown, e.first))},
                              {"end", TimeJson(At(shown, e.last))},
                              {"minutes", e.minutes()},
                              {"peak", Optional(e.peak)},
                              {"low", Optional(e.lowest)},
                              {"high", Optional(e.highest)}});
    // The percentages here are rounded to two decimals, while the text shows one.
    j["range"] = {{"in_range_minutes", review.inRangeMinutes},
                  {"in_range_percent", Percent(review.inRangePercent)},
                  {"above_minutes", review.aboveMinutes},
                  {"above_percent", Percent(review.abovePercent)},
                  {"below_minutes", review.belowMinutes},
                  {"below_percent", Percent(review.belowPercent)},
                  {"excursions", std::move(excursions)}};
}

// The --json flag is written into the caller's `json`, which is passed to ListProfilesCommand
// afterwards.
CLI::App* AddProfilesCommand(CLI::App& app, bool& json) {
    CLI::App* profiles = app.add_subcommand(
        "profiles",
        "The limit profiles on offer: the presets, then yours (one TOML file each in "
        "$XDG_CONFIG_HOME/halvik/profiles), with their ranges and rules");
    profiles->add_flag("--json", json, "One JSON array on standard output");
    return profiles;
}

// Lists every profile that could be read, then reports the ones that could not. Exit status 2 when
// there was any such problem, 0 otherwise.
int ListProfilesCommand(bool json) {
    const ProfileList list = ListProfiles(ProfileFolderPath());
    if (json) {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const NamedProfile& named : list.profiles) {
            nlohmann::ordered_json rules = nlohmann::ordered_json::array();
            for (const AlarmRule& rule : named.profile.rules)
                rules.push_back(RuleText(rule));
            nlohmann::ordered_json one = {{"name", named.profile.name}, {"preset", named.preset}};
            // A preset has no file but names its source; a profile of the user's has a file and a
            // null source.
            if (named.preset)
                one["file"] = nullptr;
            else
                PutFileName(one, "file", named.file.string());  // its bytes, if not UTF-8
            one["source"] = named.preset ? nlohmann::ordered_json(named.source)
                                         : nlohmann::ordered_json(nullptr);
            one["low"] = Optional(named.profile.low);
            one["high"] = Optional(named.profile.high);
            one["rules"] = std::move(rules);
            all.push_back(std::move(one));
        }
        // replace keeps an invalid UTF-8 name from making dump throw.
        WriteStdout(all.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                    "\n");
    } else {
        std::string out;
        for (const NamedProfile& named : list.profiles) {
            out += EscapedName(named.profile.name) + "  (" +
                   (named.preset ? "preset: " + named.source : EscapedName(named.file.string())) +
                   ")\n";
            out += "    range  " + RangeText(named.profile) + "\n";
            std::string rules;
            for (const AlarmRule& rule : named.profile.rules)
                rules += (rules.empty() ? "" : ", ") + RuleText(rule);
            out += "    rules  " + (rules.empty() ? std::string("none") : rules) + "\n";
        }
        WriteStdout(out);
    }
    // The problems come after the whole listing, so every readable profile is still shown.
    for (const std::string& problem : list.problems)
        Problem(problem);
    return list.problems.empty() ? 0 : 2;
}

}  // namespace halvik::cli

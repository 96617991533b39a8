// SPDX-License-Identifier: GPL-3.0-or-later
// Limit profiles and alarm rules through halvik-cli run as a process: show and download under a
// profile or rules, the exit status with --fail-on-alarm, the profile list, and bad profiles.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "RecordSamples.h"
#include "devicelink/sim/LoggerCard.h"

namespace halvik {
namespace {

namespace fs = std::filesystem;

using cli_test::Has;
using cli_test::Outcome;
using cli_test::ReadAll;

// Each test gets a fresh temporary folder holding the simulated card, the kept records and the
// configuration, so no profile file and no profile remembered for a card carries over between
// tests; TearDown removes it all.
class ReviewCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so after the call pattern holds the name
        // of the folder it created.
        char pattern[] = "/tmp/halvik-review-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The two variables set next overwrite any outer values and are inherited by processes
        // started from this one; they point the records folder and the configuration root into the
        // temporary folder.
        dir_ = pattern;
        ::setenv("HALVIK_RECORDS_DIR", (dir_ / "records").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        // The profile folder under the configuration root; Profile writes here, and the listing
        // test expects listed paths to begin with it.
        profiles_ = dir_ / "config" / "halvik" / "profiles";
        // A fridge at 5 °C from 12 January 2026 08:00: 30 minutes at 9 °C from 09:00 and
        // 18 minutes at 1 °C from 11:30.
        std::vector<CardReading> readings;
        // add appends `times` identical readings of one temperature, encoded as the card stores
        // them.
        auto add = [&readings](double celsius, int times) {
            for (int i = 0; i < times; ++i)
                readings.push_back(EncodeReading(celsius));
        };
        // The expectations take the readings as 6 minutes apart: 10 at 5 °C run 08:00 to 09:00, 5
        // at 9 °C to 09:30, 10 at 5 °C to 10:30, 3 at 1 °C to 10:48, then 10 more to 11:48. That
        // is 38 readings or 228 minutes, of which 30 readings (180 minutes) lie inside 2 to 8 °C.
        add(5.0, 10);
        add(9.0, 5);
        add(5.0, 10);
        add(1.0, 3);
        add(5.0, 10);
        // Only year, month, day and hour are set; every expected timestamp takes the first reading
        // as 08:00:00.
        CardDateTime first;
        first.year = 2026;
        first.month = 1;
        first.day = 12;
        first.hour = 8;
        card_ = (dir_ / "fridge.bin").string();
        // Every test's download --sim reads this saved image.
        LoggerCardImage::Make({1, 2, 3, 4, 5}, first, readings).Save(card_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The arguments travel as one string, and the tests quote and use $(...) in it as they would
    // for a shell.
    Outcome Run(const std::string& args) { return cli_test::RunCli(dir_, args); }
    // Returns the path on the last "record: " line. The substring starts 8 characters after the
    // label and drops the final character, the newline, so "record: /x/a.halvik\n" gives
    // "/x/a.halvik". A missing line is a non-fatal failure and yields "", which callers check.
    std::string Download(const std::string& extra = "") {
        const Outcome run = Run("download --sim " + card_ + " " + extra);
        const auto at = run.out.rfind("record: ");
        EXPECT_NE(at, std::string::npos) << run.err;
        return at == std::string::npos ? "" : run.out.substr(at + 8, run.out.size() - at - 9);
    }
    // The temporary ofstream flushes and closes at the end of the statement, before any later
    // command reads the file.
    void Profile(const std::string& name, const std::string& text) {
        fs::create_directories(profiles_);
        std::ofstream(profiles_ / name) << text;
    }

    // dir_ is the temporary root, profiles_ the profile folder inside it, card_ the saved card
    // image.
    fs::path dir_, profiles_;
    std::string card_;
};

TEST_F(ReviewCli, ShowUnderProfilesAndRules) {
    const std::string record = Download();
    ASSERT_FALSE(record.empty());
    const std::string mine = (dir_ / "mine.toml").string();
    // A profile given by path: 2 to 8 °C, with a rule that the 30 minutes at 9 °C meet. The case
    // adding '<0' therefore still ends in ALARM from this rule, since '<0' is never met when the
    // lowest reading is 1 °C.
    std::ofstream(mine) << "name = \"Mine\"\nlow = 2\nhigh = 8\nrules = [\">8.5 for 12min\"]\n";
    const std::string bad = (dir_ / "bad.toml").string();
    // Counting from 1, the unknown 's' in '>8 for 30 s' is character 11, the position the expected
    // error names; the same count puts 'fo' of '>8 fo 30min' at 4.
    std::ofstream(bad) << "name = \"Bad\"\nrules = [\">8 for 30 s\"]\n";
    // status is the expected exit code: 0 for success without a failing gate, 1 when
    // --fail-on-alarm meets an alarm, 2 for usage or input errors.
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> out;  // parts of standard output
        std::string err;               // part of standard error
    };
    // Worked figures: 180, 30 and 18 of 228 minutes give 78.9, 13.2 and 7.9 %. 9 °C shows as 48.2
    // °F, and 09:06Z is 10:06+01:00 in Berlin in January. 46.4F is 8.0 °C, so the second --alarm
    // is >8.0 for 36 min, which 30 minutes above never meets. vaccine-refrigerator's rules, >8.0
    // for 10h and <=-0.5 for 1h, are not met either, hence OK.
    const std::vector<Case> cases = {
        {"--profile refrigerated-2-8",
         0,
         {"profile        refrigerated-2-8 (range 2.0 to 8.0 \u00b0C)",
          "verdict        ALARM: >8.0 \u00b0C, triggered 2026-01-12T09:06:00Z",
          "time in range  180 min (78.9 %)", "time above     30 min (13.2 %)",
          "time below     18 min (7.9 %)",
          "rule           <2.0 \u00b0C: triggered 2026-01-12T10:36:00Z, total 18 min, longest 18 "
          "min, 1 run",
          "out of range   above 2026-01-12T09:00:00Z to 2026-01-12T09:30:00Z, 30 min, peak 9.0 "
          "\u00b0C (9.0 to 9.0 \u00b0C)",
          "out of range   below 2026-01-12T10:30:00Z to 2026-01-12T10:48:00Z, 18 min"},
         ""},
        {"--profile refrigerated-2-8 --fail-on-alarm", 1, {"verdict        ALARM"}, ""},
        // The unit shown never changes what a rule means.
        {"--unit F --profile refrigerated-2-8 --fail-on-alarm",
         1,
         {"maximum        48.2 \u00b0F", "verdict        ALARM: >8.0 \u00b0C, triggered"},
         ""},
        {"--profile vaccine-refrigerator --fail-on-alarm", 0, {"verdict        OK\n"}, ""},
        // Times follow the shown clock.
        {"--tz Europe/Berlin --profile refrigerated-2-8",
         0,
         {"verdict        ALARM: >8.0 \u00b0C, triggered 2026-01-12T10:06:00+01:00"},
         ""},
        {"--alarm '>8 for 30min' --alarm '>46.4F for 36min' --limits 2:8 --fail-on-alarm",
         1,
         {"profile        command line (range 2.0 to 8.0 \u00b0C)",
          "verdict        ALARM: >8.0 \u00b0C for 30 min, triggered 2026-01-12T09:30:00Z",
          "rule           >8.0 \u00b0C for 36 min: not triggered, total 30 min",
          "limits         2 to 8 \u00b0C"},
         ""},
        // --limits in the shown unit makes the range of --alarm's profile in °C.
        // A range given in °F is kept and judged in °F.
        {"--unit F --alarm '<2' --limits 35.6:46.4", 0, {"(range 35.6 to 46.4 \u00b0F)"}, ""},
        {"--alarm 'mkt>25' --fail-on-alarm",
         0,
         {"MKT >25.0 \u00b0C: not triggered, MKT 5.4 \u00b0C"},
         ""},
        {"--profile " + mine + " --alarm '<0'",
         0,
         {"profile        Mine", "verdict        ALARM"},
         ""},
        {"--alarm '>8 fo 30min'", 2, {}, "--alarm: rule '>8 fo 30min', at 4: unknown word 'fo'"},
        {"--alarm '>8 for 2y'", 2, {}, "unknown unit 'y'"},
        {"--profile nosuch", 2, {}, "no profile is named 'nosuch'"},
        {"--profile " + bad, 2, {}, "bad.toml:2: rule '>8 for 30 s', at 11: unknown unit 's'"},
        {"--profile " + (dir_ / "gone.toml").string(), 2, {}, "gone.toml could not be read"},
        {"--fail-on-alarm", 2, {}, "--fail-on-alarm needs --profile or --alarm"},
    };
    // Each case runs show on the one downloaded record with its own arguments.
    for (const Case& c : cases) {
        const Outcome run = Run("show " + record + " " + c.args);
        EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.out << run.err;
        for (const std::string& part : c.out)
            EXPECT_TRUE(Has(run.out, part)) << c.args << "\nwanted: " << part << "\n" << run.out;
        // An empty err leaves standard error unchecked.
        if (!c.err.empty()) {
            EXPECT_TRUE(Has(run.err, c.err)) << c.args << "\n" << run.err;
        }
        // A usage or input error must print nothing on standard output.
        if (c.status == 2) {
            EXPECT_EQ(run.out, "") << c.args;
        }
    }
}

// The first text case's review, checked field by field in the JSON form.
TEST_F(ReviewCli, ShowJsonFields) {
    const std::string record = Download();
    const Outcome run = Run("show " + record + " --json --profile refrigerated-2-8");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["verdict"], "ALARM");
    EXPECT_EQ(j["profile"]["name"], "refrigerated-2-8");
    EXPECT_EQ(j["profile"]["low"], 2.0);
    // The rules array follows the preset's rule order, so index 1 is the >8.0 rule.
    EXPECT_EQ(j["profile"]["rules"], nlohmann::json({"<2.0", ">8.0"}));
    ASSERT_EQ(j["rules"].size(), 2u);
    EXPECT_EQ(j["rules"][1]["rule"], ">8.0");
    EXPECT_EQ(j["rules"][1]["triggered"], true);
    EXPECT_EQ(j["rules"][1]["at"], "2026-01-12T09:06:00Z");
    EXPECT_EQ(j["rules"][1]["total_minutes"], 30);
    EXPECT_EQ(j["rules"][1]["longest_minutes"], 30);
    EXPECT_EQ(j["rules"][1]["runs"], 1);
    EXPECT_EQ(j["range"]["in_range_minutes"], 180);
    // 180 of 228 minutes is 78.947 %, which the JSON gives to two decimals while the text shows
    // 78.9.
    EXPECT_EQ(j["range"]["in_range_percent"], 78.95);
    ASSERT_EQ(j["range"]["excursions"].size(), 2u);
    // Excursions come in time order: the above one from 09:00, then this below one from 10:30.
    const auto& below = j["range"]["excursions"][1];
    EXPECT_EQ(below["side"], "below");
    EXPECT_EQ(below["start"], "2026-01-12T10:30:00Z");
    EXPECT_EQ(below["end"], "2026-01-12T10:48:00Z");
    EXPECT_EQ(below["minutes"], 18);
    EXPECT_EQ(below["peak"], 1.0);
    // Without a profile, none of it.
    const auto plain = nlohmann::json::parse(Run("show " + record + " --json").out);
    for (const char* key : {"profile", "verdict", "rules", "range"})
        EXPECT_FALSE(plain.contains(key)) << key;
}

// Profile files are listed beside the presets. A file that fails to load, or repeats a name, makes
// the command exit 2 while the others are still listed.
TEST_F(ReviewCli, ProfilesListAndBadFiles) {
    // The high end given as "46.4F" is listed as 8.0 °C.
    Profile("shelf.toml", "name = \"Shelf 3\"\nhigh = \"46.4F\"\nrules = [\">8 total 1h\"]\n");
    Outcome run = Run("profiles");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* part :
         {"vaccine-refrigerator  (preset: ", "    rules  <=-0.5 for 1h, >8.0 for 10h\n",
          "shipping-indicator", "refrigerated-2-8", "frozen-food", "    range  up to -18.0 \u00b0C",
          "controlled-room", "mkt>25.0", "Shelf 3  (", "shelf.toml)\n    range  up to 8.0 \u00b0C"})
        EXPECT_TRUE(Has(run.out, part)) << part << "\n" << run.out;
    // A file name that is not UTF-8 (Latin-1 here) keeps its bytes in "file_bytes".
    Profile("caf\xe9.toml", "name = \"Cafe\"\nhigh = 8\n");
    // The first entry is a preset, which has no file and so no file_bytes.
    const auto list = nlohmann::json::parse(Run("profiles --json").out);
    EXPECT_EQ(list.front()["preset"], true);
    EXPECT_FALSE(list.front().contains("file_bytes"));
    // Returns the first entry with that name; when none has it, the failure is recorded and a null
    // JSON value is returned.
    const auto named = [&list](const char* name) {
        for (const auto& one : list)
            if (one["name"] == name)
                return one;
        ADD_FAILURE() << name << " not listed";
        return nlohmann::json();
    };
    const auto shelf = named("Shelf 3"), cafe = named("Cafe");
    EXPECT_EQ(shelf["preset"], false);
    EXPECT_EQ(shelf["file"], (profiles_ / "shelf.toml").string());
    EXPECT_FALSE(shelf.contains("file_bytes"));
    // The byte 0xE9 is not valid UTF-8, so "file" carries U+FFFD (bytes EF BF BD) in its place.
    EXPECT_EQ(cafe["file"], profiles_.string() + "/caf\xef\xbf\xbd.toml");
    std::string hex;
    // file_bytes is the path's bytes as lowercase hex, two digits each, so 0xE9 becomes "e9"; the
    // 3-byte buffer holds both digits and the terminating NUL.
    for (const unsigned char c : (profiles_ / "caf\xe9.toml").string()) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    EXPECT_EQ(cafe["file_bytes"], hex);
    // Removed so that the next listing holds only the shelf file and the two files made below.
    fs::remove(profiles_ / "caf\xe9.toml");

    // A bad file and a second profile of one name: said, the others still listed, exit 2.
    Profile("broken.toml", "low = 8\nhigh = 2\n");
    // Repeats the name that shelf.toml already gives.
    Profile("twin.toml", "name = \"Shelf 3\"\n");
    run = Run("profiles");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.out, "Shelf 3")) << run.out;
    EXPECT_TRUE(Has(run.err, "broken.toml: the range's low end 8.0 \u00b0C is above")) << run.err;
    EXPECT_TRUE(Has(run.err, "twin.toml: the name 'Shelf 3' is already the profile of")) << run.err;
}

// Names and rule texts from files or arguments are echoed escaped, and a huge one cut short.
TEST_F(ReviewCli, EchoedNamesAndRulesAreEscapedAndShort) {
    // The file name holds an ESC byte followed by "[2J".
    Profile("esc\x1b[2J.toml", "name = \"Esc\"\nhigh = 8\n");
    Outcome run = Run("profiles");
    EXPECT_EQ(run.status, 0) << run.err;
    // The ESC appears as the four characters \x1b, and no raw ESC byte reaches the output.
    EXPECT_TRUE(Has(run.out, "esc\\x1b[2J.toml)")) << run.out;
    EXPECT_FALSE(Has(run.out, "\x1b"));
    const std::string record = Download();
    ASSERT_FALSE(record.empty());
    // The shell's printf turns \033 into an ESC byte inside the --alarm argument.
    run = Run("show " + record + " --alarm \"$(printf '>8 fo\\033[2J')\"");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "--alarm: rule '>8 fo\\x1b[2J', at ")) << run.err;
    // The rule is ">8 " followed by 100000 'x' characters made by the shell.
    run = Run("show " + record + " --alarm \">8 $(head -c 100000 /dev/zero | tr '\\0' x)\"");
    EXPECT_EQ(run.status, 2);
    // The echo keeps the first 80 characters (">8 " plus 77 x) and ends with an ellipsis; the
    // position 4 is where the run of x's starts.
    EXPECT_TRUE(Has(run.err, "--alarm: rule '>8 " + std::string(77, 'x') + "\u2026', at 4: "))
        << run.err.substr(0, 300);
    EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 700);
}

// download --profile reviews the download and remembers the profile for the card. A later plain
// download is reviewed under that profile, and a new --profile replaces it.
TEST_F(ReviewCli, DownloadRemembersTheCardsProfile) {
    // A profile that cannot be found stops the download before anything is kept.
    Outcome run = Run("download --sim " + card_ + " --profile nosuch");
    EXPECT_EQ(run.status, 2);
    // The records folder is not even created.
    EXPECT_FALSE(fs::exists(dir_ / "records"));

    // The alarm makes the exit status 1, yet the record is still kept, as its "record: " line
    // shows.
    run = Run("download --sim " + card_ + " --profile refrigerated-2-8 --fail-on-alarm");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Has(run.out, "verdict        ALARM: >8.0 \u00b0C, triggered")) << run.out;
    EXPECT_TRUE(Has(run.out, "\nrecord: ")) << run.out;
    // The next download of the card is reviewed the same way without being asked.
    run = Run("download --sim " + card_);
    EXPECT_TRUE(Has(run.out, "profile        refrigerated-2-8")) << run.out;
    // The new profile replaces the remembered one; its rules are not met, so the gate passes with
    // 0.
    run = Run("download --sim " + card_ + " --profile vaccine-refrigerator --fail-on-alarm");
    EXPECT_EQ(run.status, 0) << run.err;
    run = Run("download --sim " + card_);
    EXPECT_TRUE(Has(run.out, "profile        vaccine-refrigerator")) << run.out;
}

// A bare range is a profile without rules, and a range given in °F is judged on the °F values
// the table shows: 7.75 °C shows as 46.0 °F and is inside 36 to 46 °F, with or without rules;
// a reading that is no temperature lies on the same side with no peak in both blocks.
TEST_F(ReviewCli, ABareRangeAndARangeWithRulesAgree) {
    // above and below are the expected minutes on each side of the range, sides the excursion
    // sides in order, and peaks whether they carry a peak. 7.75 °C is 45.95 °F, shown as 46.0 and
    // inside 36:46; 8.25 °C is one 6-minute reading above 8, hence 6.
    struct Case {
        const char* name;
        std::vector<double> celsius;
        const char* args;
        int above, below;
        std::vector<std::string> sides;  // of the excursions, in both blocks
        bool peaks;
    } const cases[] = {
        {"fahrenheit", {4.0, 7.75, 4.0}, "--unit F --limits 36:46", 0, 0, {}, false},
        {"fahrenheit, a rule",
         {4.0, 7.75, 4.0},
         "--unit F --limits 36:46 --alarm '>100'",
         0,
         0,
         {},
         false},
        {"celsius", {4.0, 8.25, 4.0}, "--limits 2:8 --alarm '>10'", 6, 0, {"above"}, true},
        {"no temperature",
         {-288.0, 5.0, 5.0},
         "--limits 2:10 --alarm '>10'",
         6,
         0,
         {"above"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CardReading> readings;
        for (const double v : c.celsius)
            readings.push_back(EncodeReading(v));
        CardDateTime first;
        first.year = 2026;
        first.month = 1;
        first.day = 12;
        first.hour = 8;
        const std::string card = (dir_ / "range.bin").string();
        // A card of its own under one file name, overwritten by each case.
        LoggerCardImage::Make({1, 2, 3, 4, 9}, first, readings).Save(card);
        const Outcome download = Run("download --sim " + card);
        // The same record-path parsing as Download, but fatal, since the rest needs the record.
        const auto at = download.out.rfind("record: ");
        ASSERT_NE(at, std::string::npos) << download.err;
        const std::string record = download.out.substr(at + 8, download.out.size() - at - 9);
        // The arguments up to " --alarm". When there is none, find gives npos and substr keeps the
        // whole string, so the first case runs the same arguments twice.
        const std::string bare =
            std::string(c.args).substr(0, std::string(c.args).find(" --alarm"));
        // Each case runs once with its rules and once as a bare range; both must give the same
        // figures.
        for (const std::string& args : {std::string(c.args), bare}) {
            SCOPED_TRACE(args);
            const Outcome show = Run("show " + args + " --json " + record);
            ASSERT_EQ(show.status, 0) << show.err;
            const auto j = nlohmann::json::parse(show.out);
            EXPECT_EQ(j["above_minutes"], c.above);
            EXPECT_EQ(j["below_minutes"], c.below);
            ASSERT_EQ(j["excursions"].size(), c.sides.size());
            for (std::size_t i = 0; i < c.sides.size(); ++i) {
                EXPECT_EQ(j["excursions"][i]["side"], c.sides[i]);
                // A peak is null exactly when the case expects no peaks.
                EXPECT_EQ(j["excursions"][i]["peak"].is_null(), !c.peaks);
            }
            // When a range block is present, its figures must match the top-level ones.
            if (!j.contains("range"))
                continue;
            EXPECT_EQ(j["range"]["above_minutes"], c.above);
            EXPECT_EQ(j["range"]["below_minutes"], c.below);
            ASSERT_EQ(j["range"]["excursions"].size(), c.sides.size());
            for (std::size_t i = 0; i < c.sides.size(); ++i)
                EXPECT_EQ(j["range"]["excursions"][i]["side"], c.sides[i]);
        }
    }
}

// A gate never passes on no data: no readings give no verdict, an incomplete download says so
// beside its verdict, and both fail --fail-on-alarm; a gate without a profile is a usage error
// in every command.
TEST_F(ReviewCli, AGatePassesOnlyAVerdictOnEveryReading) {
    // A record with no readings at all.
    Record empty = test::SampleRecord(0);
    Record cut = test::SampleRecord(10);
    cut.readings.resize(10);  // 5 of 10 readings
    // Marks the record as an incomplete download.
    cut.complete = false;
    const Record whole = test::SampleRecord(10);
    struct Case {
        const char* name;
        const Record* record;
        int status;
        const char* verdict;
    } const cases[] = {
        {"no readings", &empty, 1, "verdict        NONE: no readings to judge\n"},
        {"incomplete", &cut, 1, "verdict        OK (INCOMPLETE download)\n"},
        {"complete", &whole, 0, "verdict        OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // The file name is the case name with dashes, so the last case writes complete.halvik,
        // which the final check reuses.
        std::replace(name.begin(), name.end(), ' ', '-');
        const fs::path file = dir_ / (name + ".halvik");
        std::ofstream(file, std::ios::binary) << RecordText(*c.record);
        // '>20' leaves the complete record at OK, so only it passes; no readings or an incomplete
        // download fail the gate with 1.
        const Outcome show = Run("show --alarm '>20' --fail-on-alarm " + file.string());
        EXPECT_EQ(show.status, c.status) << show.err;
        EXPECT_TRUE(Has(show.out, c.verdict)) << show.out;
        // report takes the same gate and must end with the same status.
        const Outcome report = Run("report " + file.string() + " --full " +
                                   (dir_ / "gate.pdf").string() + " --alarm '>20' --fail-on-alarm");
        EXPECT_EQ(report.status, c.status) << report.err;
    }
    // No profile to gate on: a usage error everywhere, the download kept all the same.
    const Outcome download = Run("download --sim " + card_ + " --fail-on-alarm");
    EXPECT_EQ(download.status, 2) << download.err;
    EXPECT_TRUE(Has(download.err, "--fail-on-alarm")) << download.err;
    EXPECT_TRUE(Has(download.out, "record: ")) << download.out;
    // show with --fail-on-alarm alone is refused the same way.
    EXPECT_EQ(Run("show --fail-on-alarm " + (dir_ / "complete.halvik").string()).status, 2);
}

}  // namespace
}  // namespace halvik

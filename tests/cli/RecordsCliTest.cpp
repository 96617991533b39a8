// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-cli records run as a process over a records folder, its index and its card profiles,
// each in a temporary folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliRun.h"
#include "RecordSamples.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"

namespace halvik::test {
namespace {

namespace fs = std::filesystem;

using cli_test::ReadAll;

// Each test gets a fresh records folder. The cache, which holds the index, and the config, which
// holds the profiles, are pointed into the same temporary folder.
class RecordsCli : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/halvik-records-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        folder_ = dir_ / "records";
        fs::create_directories(folder_);
        ::setenv("HALVIK_RECORDS_DIR", folder_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    using Run = cli_test::Outcome;
    // Runs halvik-cli records with the given arguments inside the test folder.
    Run Records(const std::string& args) { return cli_test::RunCli(dir_, "records " + args); }
    // Runs the listing with --json and returns the "name" of each element in output order, which
    // lets the cases compare both membership and order.
    std::vector<std::string> JsonNames(const std::string& args) {
        const Run run = Records("--json " + args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> names;
        for (const auto& record : nlohmann::json::parse(run.out))
            names.push_back(record.at("name").get<std::string>());
        return names;
    }

    // Keeps the record in the folder the CLI lists, and returns only its file name.
    std::string Keep(const Record& record) {
        return KeepRecord(record, folder_).path.filename().string();
    }
    // Changes one digit of the host name, keeping the file's size and modification time, so
    // that only a digest computed afresh can tell.
    void Tamper(const std::string& name) {
        const fs::path path = folder_ / name;
        // Records the times first, so they can be put back after the rewrite.
        struct stat before {};
        ::stat(path.c_str(), &before);
        std::string text = ReadAll(path);
        // "fridge-pX" is as long as "fridge-pc", so the file's size does not change.
        text.replace(text.find("fridge-pc"), 9, "fridge-pX");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        // Restores the access and modification times, so a size-and-time check sees the same file.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    fs::path dir_, folder_;
};

// Checks each filter against five records: one unreadable .halvik file and one file that is not a
// record at all.
TEST_F(RecordsCli, FiltersAndJson) {
    const std::string early = Keep(CardSample(240, 1, 10));
    const std::string late = Keep(CardSample(240, 1, 12));
    Record stopped = CardSample(240, 2, 11);
    // Cutting the readings to 2 * 50 values gives the count of 50 that the JSON below expects, out
    // of 240 announced.
    stopped.readings.resize(2 * 50);
    stopped.complete = false;
    const std::string partial = Keep(stopped);
    const std::string changed = Keep(CardSample(10, 3, 12, 20));
    // Shown as "01 02 03 04 16", named 0102030410: a filter by either form finds it alone.
    const std::string sixteen = Keep(CardSample(240, 16, 5));
    Tamper(changed);
    // A .halvik file that is not a record still appears in every listing, with an error.
    // notes.txt, without that extension, never does.
    std::ofstream(folder_ / "scratch.halvik") << "no record";
    std::ofstream(folder_ / "notes.txt") << "no record either";
    const fs::path profiles = dir_ / "config" / "halvik" / "profiles";
    // Saving profiles and tying PIDs to them shows up in the "profile" field, which is "hot" for
    // the record of 01 02 03 04 02.
    SaveProfile(profiles, {.name = "warm", .low = {}, .high = {}, .rules = {ParseRule(">10")}});
    SaveProfile(profiles, {.name = "hot", .low = {}, .high = {}, .rules = {ParseRule(">40")}});
    RememberProfile(profiles, "01 02 03 04 01", "warm");
    RememberProfile(profiles, "01 02 03 04 02", "hot");

    struct Case {
        std::string args;
        std::vector<std::string> names;
    };
    // Expected names in listing order. scratch.halvik ends every list because no filter can judge
    // a file that cannot be read. With --since and --until at the same instant, the partial
    // record, read from 08:00 to 12:54 on 11 January, still matches.
    const std::vector<Case> cases = {
        {"", {late, changed, partial, early, sixteen, "scratch.halvik"}},
        {"--pid '01 02 03 04 01'", {late, early, "scratch.halvik"}},
        {"--pid 0102030402", {partial, "scratch.halvik"}},
        {"--since 2026-01-12", {late, changed, "scratch.halvik"}},
        {"--until 2026-01-10", {early, sixteen, "scratch.halvik"}},
        {"--pid '1 2 3 4 16'", {sixteen, "scratch.halvik"}},
        {"--pid 0102030410", {sixteen, "scratch.halvik"}},
        {"--pid '01 02 03 04 10'", {"scratch.halvik"}},
        {"--since 2026-01-11T12:00Z --until 2026-01-11T12:00:00Z", {partial, "scratch.halvik"}},
        {"--alarm", {late, early, "scratch.halvik"}},
        {"--ok", {partial, "scratch.halvik"}},
        {"--incomplete", {partial, "scratch.halvik"}},
        {"--changed", {changed, "scratch.halvik"}},
        {"--pid 0102030401 --since 2026-01-12", {late, "scratch.halvik"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(JsonNames(c.args), c.names);
    }

    const Run json = Records("--json --pid 0102030402");
    const auto records = nlohmann::json::parse(json.out);
    const nlohmann::json expected = {
        {"file", (folder_ / partial).string()},
        {"name", partial},
        {"pid", "01 02 03 04 02"},
        {"first_reading", "2026-01-11T08:00:00Z"},
        {"last_reading", "2026-01-11T12:54:00Z"},
        {"announced", 240},
        {"count", 50},
        {"complete", false},
        {"intact", true},
        {"downloaded_utc", "2026-12-10T15:59:34Z"},
        {"host", "fridge-pc"},
        {"unit", "C"},
        {"maximum", 15.4},
        {"minimum", -15.3},
        {"mkt", 4.7},
        {"verdict", "OK"},
        {"profile", "hot"},
    };
    // The first element is the partial record. The second is scratch.halvik, whose "error" starts
    // with the open failure and its path.
    EXPECT_EQ(records.at(0), expected);
    EXPECT_EQ(records.at(1).at("error").get<std::string>().find(
                  "Cannot open the record " + (folder_ / "scratch.halvik").string() + ": "),
              0u);

    // The text listing shows fixed-width columns, then the path with a note on readings missing.
    const Run text = Records("--incomplete");
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("2026-01-11 08:00  2026-01-11 12:54  01 02 03 04 02         50     "
                            "15.4 °C    -15.3 °C      4.7 °C  OK       "),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find((folder_ / partial).string() + "  (incomplete: 50 of 240 readings)\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Cannot open the record " + (folder_ / "scratch.halvik").string()),
              std::string::npos);

    // A time base shows the readings' times in its zone; the download time stays UTC by name.
    const auto tokyo = nlohmann::json::parse(
        cli_test::RunCli(dir_, "records --json --pid 0102030402", "HALVIK_TZ=Asia/Tokyo").out);
    EXPECT_EQ(tokyo.at(0).at("first_reading"), "2026-01-11T17:00:00+09:00");
    EXPECT_EQ(tokyo.at(0).at("last_reading"), "2026-01-11T21:54:00+09:00");
    EXPECT_EQ(tokyo.at(0).at("downloaded_utc"), "2026-12-10T15:59:34Z");
    // In January Berlin is at UTC+1, so 08:00Z shows as 09:00. The zone's name is on the first
    // line.
    const Run berlin = Records("--incomplete --tz Europe/Berlin");
    EXPECT_EQ(berlin.out.rfind("Times in Europe/Berlin (CET/CEST)\n", 0), 0u) << berlin.out;
    EXPECT_TRUE(cli_test::Has(berlin.out, "2026-01-11 09:00  2026-01-11 13:54  01 02 03 04 02"))
        << berlin.out;
}

// Sixty records fill the index. A change that keeps the size and times is found only by --verify,
// which then also tells the index.
TEST_F(RecordsCli, VerifyFindsTheOneChangedRecordTheIndexCannotSee) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back(Keep(CardSample(240, static_cast<std::uint8_t>(i % 5), 1 + i / 5, i % 24)));
    // This first listing records every file in the index as intact.
    ASSERT_EQ(Records("").status, 0);  // the index now knows every record as intact
    Tamper(names[37]);

    // --verify reads each file afresh: one line for the changed record, then a summary, with
    // status 1.
    const Run verify = Records("--verify");
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, (folder_ / names[37]).string() +
                              ": changed after download\n60 records checked in " +
                              folder_.string() + ": 1 changed after download, 0 cannot be read\n");
    // After --verify, the --changed filter finds the record too.
    EXPECT_EQ(JsonNames("--changed"), std::vector<std::string>{names[37]});

    // With the changed record gone, 59 remain, all intact, and the status is 0.
    fs::remove(folder_ / names[37]);
    const Run clean = Records("--verify");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "59 records checked in " + folder_.string() + ": all intact\n");
}

// A cache file that is not a usable index is replaced by a fresh one with a warning; --reindex
// rebuilds it silently.
TEST_F(RecordsCli, ADamagedIndexIsBuiltAgainAndReindexAsked) {
    const std::string name = Keep(CardSample(240, 1, 12));
    ASSERT_EQ(Records("").status, 0);
    // The index lives under XDG_CACHE_HOME/halvik.
    const fs::path index = dir_ / "cache" / "halvik" / "records-index.sqlite";
    ASSERT_TRUE(fs::exists(index));
    // 4096 'x' bytes overwrite the whole index file.
    std::ofstream(index, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    const Run run = Records("--json");
    // The listing still succeeds; only stderr says the index was built again.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("the records index was built again: it was damaged"), std::string::npos)
        << run.err;
    EXPECT_EQ(JsonNames(""), std::vector<std::string>{name});
    // A fresh index means --reindex has nothing to warn about.
    const Run reindex = Records("--reindex --json");
    EXPECT_EQ(reindex.status, 0);
    EXPECT_EQ(reindex.err, "");
}

// Names from the records folder cannot forge a row, steer the terminal or turn text around:
// every listing writes them escaped as the record format describes; a link to nothing is listed
// with its reason; --verify needs no zone.
TEST_F(RecordsCli, NamesAreEscapedAndNothingIsLeftOut) {
    // The good record is copied under hostile names: a newline forging a row, terminal escape
    // codes, U+202E, and a byte that is not valid UTF-8.
    const std::string good = Keep(CardSample(10, 1, 12));
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"row\n2026-01-01 00:00  forged.halvik", "row\\n2026-01-01 00:00  forged.halvik"},
        {"clear\x1b[2J\x1b[31m.halvik", "clear\\x1b[2J\\x1b[31m.halvik"},
        {"fdp.\u202ekcod.halvik", "fdp.\\u202ekcod.halvik"},
        {"bad\xff.halvik", "bad\\xff.halvik"},
    };
    for (const Case& c : cases)
        fs::copy_file(folder_ / good, folder_ / c.name);
    // A symbolic link to a file that does not exist.
    fs::create_symlink(dir_ / "nowhere.halvik", folder_ / "dangling.halvik");
    // The listing exits 0. --verify exits 1 because the link cannot be read.
    for (const std::string args : {"", "--verify"}) {
        SCOPED_TRACE(args);
        const Run run = Records(args);
        EXPECT_EQ(run.status, args.empty() ? 0 : 1) << run.err;
        for (const Case& c : cases) {
            // Only the listing names every record; --verify names only the problems.
            if (args.empty()) {
                EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
            }
            // No raw name reaches the output in either mode.
            EXPECT_EQ(run.out.find(c.name), std::string::npos) << c.shown;
        }
        EXPECT_NE(run.out.find("dangling.halvik"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        // Each record one line: a header (for the listing), the good one, four copies, the
        // link, and the count (for --verify: the link and the count only).
        const auto lines = std::count(run.out.begin(), run.out.end(), '\n');
        // Listing: header, good record, four copies, link and count make 7. --verify: the link and
        // the count make 2.
        EXPECT_EQ(lines, args.empty() ? 7 : 2) << run.out;
    }
    EXPECT_NE(Records("").out.find("symbolic link to nothing"), std::string::npos);
    // An unknown zone in HALVIK_TZ does not trouble --verify. It still exits 1 for the link alone
    // and writes nothing to stderr.
    const Run verify = cli_test::RunCli(dir_, "records --verify", "HALVIK_TZ=Mars/Olympus");
    EXPECT_EQ(verify.status, 1) << verify.err;  // the link cannot be read: not the zone
    EXPECT_EQ(verify.err, "");
}

// Every bad argument exits 2 with a message on stderr and nothing on stdout.
TEST_F(RecordsCli, UsageErrors) {
    struct Case {
        std::string args;
        std::string err;
    };
    // RunCli's shell expands $(…): a control character in --pid comes back escaped, and a
    // 100000-character --since is cut to 80 characters and an ellipsis.
    const std::vector<Case> cases = {
        {"--since 2026-02-30", "--since: '2026-02-30' is not a date"},
        {"--until 2026-01-01T24:00Z", "--until: '2026-01-01T24:00Z' is not a date"},
        {"--since 2026-01-01T08:00", "is not a date"},
        {"--since 2026-01-02 --until 2026-01-01", "--since 2026-01-02 is after --until 2026-01-01"},
        {"--alarm --ok", "--alarm excludes --ok"},
        {"--verify --pid 0102030405", "excludes"},
        {"--verify --reindex", "excludes"},
        {"--tz Mars/Olympus", "--tz: "},
        {"--tz localtime", "'local' is this computer's zone"},
        {"--pid '1 2 3 4 300'", "--pid '1 2 3 4 300' is not a card's PID"},
        {"--pid 01020304", "is not a card's PID"},
        {"--pid \"$(printf 'x\\033[2J')\"", "--pid 'x\\x1b[2J' is not a card's PID"},
        {"--since \"$(head -c 100000 /dev/zero | tr '\\0' 7)\"", std::string(80, '7') + "\u2026'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Run run = Records(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Nothing kept yet: an empty listing, not an error.
    fs::remove_all(folder_);
    EXPECT_EQ(JsonNames(""), std::vector<std::string>{});
    EXPECT_EQ(Records("--verify").status, 0);
    EXPECT_FALSE(fs::exists(folder_));
}

}  // namespace
}  // namespace halvik::test

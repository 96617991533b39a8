// SPDX-License-Identifier: GPL-3.0-or-later
// The review journal through halvik-cli run as a process: ack, signoff, correct, journal, verify
// and records --open on a record downloaded under a profile.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "devicelink/sim/LoggerCard.h"
#include "support/MissingPackage.h"
#include "support/PamTestWrapper.h"

namespace halvik {
namespace {

namespace fs = std::filesystem;
using testing::kPamMatrix;
using testing::kPamWrapper;
using testing::kUnderSanitizers;

using cli_test::Has;
using cli_test::Outcome;
using cli_test::ReadAll;

class JournalCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of a writable buffer in place, so afterwards pattern holds
        // the path of the folder it created; a string literal could not be changed, hence the char
        // array.
        char pattern[] = "/tmp/halvik-journal-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("HALVIK_RECORDS_DIR", (dir_ / "records").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        // The profile lives under XDG_CONFIG_HOME/halvik/profiles, which points into this test's
        // own folder, so download --profile Fridge finds it there with its range of 2 to 8 and its
        // rule.
        fs::create_directories(dir_ / "config" / "halvik" / "profiles");
        std::ofstream(dir_ / "config" / "halvik" / "profiles" / "fridge.toml")
            << "name = \"Fridge\"\nlow = 2\nhigh = 8\nrules = [\">8 for 12min\"]\n";
        // 5 °C from 12 January 2026 08:00, 30 minutes at 9 °C from 09:00 and 18 minutes at
        // 1 °C from 11:30: two excursions, and the rule triggers.
        std::vector<CardReading> readings;
        // Appends `times` encoded readings, all at the same temperature, to the card's readings.
        auto add = [&readings](double celsius, int times) {
            for (int i = 0; i < times; ++i)
                readings.push_back(EncodeReading(celsius));
        };
        // The five 9 °C readings form excursion 1, which the journal below shows running from
        // 09:00 to 09:30. The three 1 °C readings lie below the low limit of 2 and form excursion
        // 2.
        add(5.0, 10);
        add(9.0, 5);
        add(5.0, 10);
        add(1.0, 3);
        add(5.0, 10);
        // Only year, month, day and hour are set; the other fields keep the values the default
        // constructor gives them.
        CardDateTime first;
        first.year = 2026;
        first.month = 1;
        first.day = 12;
        first.hour = 8;
        const std::string card = (dir_ / "fridge.bin").string();
        // Writes the simulated card image that download --sim reads back from the file at `card`.
        LoggerCardImage::Make({1, 2, 3, 4, 5}, first, readings).Save(card);
        const Outcome run = Run("download --sim " + card + " --profile Fridge");
        // The last "record: " line of the output names the kept record. substr starts after its 8
        // characters and takes size - at - 9, one less than the rest, to drop the newline: for
        // "record: /r\n", at is 0 and size is 11, so substr(8, 2) gives "/r".
        const auto at = run.out.rfind("record: ");
        ASSERT_NE(at, std::string::npos) << run.err;
        record_ = run.out.substr(at + 8, run.out.size() - at - 9);
    }
    // Removes the records, their journals, the config, the cache and the card image together.
    void TearDown() override { fs::remove_all(dir_); }

    // RunCli is given dir_ so the CLI runs against this test's folder.
    Outcome Run(const std::string& args) { return cli_test::RunCli(dir_, args); }

    // The temporary folder that holds everything this test writes.
    fs::path dir_;
    // Path of the downloaded record, as printed by download.
    std::string record_;
};

// Walks one record from an empty journal through refused and accepted acknowledgements and two
// sign-offs until it is closed. It then corrects entry 1 and verifies the chain of six entries.
TEST_F(JournalCli, AcknowledgeSignOffCorrectUntilClosed) {
    Outcome run = Run("journal " + record_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "0 entries, intact")) << run.out;
    EXPECT_TRUE(Has(run.out,
                    "excursion 1 above the range from 2026-01-12T09:00:00Z to "
                    "2026-01-12T09:30:00Z: open"))
        << run.out;
    EXPECT_TRUE(Has(run.out, "closed: no"));
    // While the record is not closed, records --open lists it by its file name.
    EXPECT_TRUE(Has(Run("records --open").out, fs::path(record_).filename().string()));

    // Arguments to ack, paired with a phrase its error message must contain.
    struct Refused {
        const char* args;
        const char* words;
    };
    // In turn: an excursion number past the two there are, a rule that never triggered, an unknown
    // reason, an unknown decision, a blank comment, and no target at all.
    const Refused refused[] = {
        {" --excursion 3 --reason door-open --decision released --comment x", "has 2 excursions"},
        {" --rule '>9 for 12min' --reason door-open --decision released --comment x",
         "did not trigger"},
        {" --excursion 1 --reason nope --decision released --comment x", "not a reason code"},
        {" --excursion 1 --reason door-open --decision sold --comment x", "decision"},
        {" --excursion 1 --reason door-open --decision released --comment ' '", "needs a comment"},
        {" --reason door-open --decision released --comment x", "--excursion N"},
    };
    // Every refusal exits with status 2, the usage error status.
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args);
        run = Run("ack " + record_ + r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Has(run.err, r.words)) << run.err;
    }
    // Entries are numbered files in a "<stem>.journal" folder beside the record. No 000001.json
    // means none of the refusals wrote an entry.
    EXPECT_FALSE(fs::exists(dir_ / "records" / (fs::path(record_).stem().string() + ".journal") /
                            "000001.json"));

    // A comment with non-ASCII letters is accepted and becomes entry 1.
    run = Run("ack " + record_ +
              " --excursion 1 --reason door-open --decision released --comment 'Tür offen'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "entry 1: acknowledged")) << run.out;
    // A second acknowledgement of the same excursion is refused, and the message names the entry
    // that already holds it.
    run = Run("ack " + record_ + " --excursion 1 --reason other --decision other --comment again");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "already acknowledged in entry 1")) << run.err;
    // Entries 2 and 3 acknowledge excursion 2 and the triggered rule, so every target is now
    // acknowledged.
    EXPECT_EQ(Run("ack " + record_ +
                  " --excursion 2 --reason defrost-cycle --decision quarantined --comment x")
                  .status,
              0);
    EXPECT_EQ(Run("ack " + record_ +
                  " --rule '>8 for 12min' --reason door-open --decision released --comment y")
                  .status,
              0);
    // Entry 4: a "reviewed" sign-off alone leaves the record open.
    EXPECT_EQ(Run("signoff " + record_ + " --meaning reviewed").status, 0);
    EXPECT_TRUE(Has(Run("journal " + record_).out, "closed: no"));
    // Entry 5: an "approved" sign-off closes the record once all targets are acknowledged.
    EXPECT_EQ(Run("signoff " + record_ + " --meaning approved --comment 'QA ok'").status, 0);
    run = Run("journal " + record_);
    EXPECT_TRUE(Has(run.out, "closed: yes")) << run.out;
    // A closed record drops out of records --open.
    EXPECT_FALSE(Has(Run("records --open").out, fs::path(record_).filename().string()));

    // The correction becomes entry 6. Entry 1 stays as written and is only marked as corrected.
    run = Run("correct " + record_ + " --entry 1 --decision discarded --why 'goods thrown away'");
    EXPECT_EQ(run.status, 0) << run.err;
    run = Run("correct " + record_ + " --entry 1 --meaning approved --why x");
    EXPECT_EQ(run.status, 2);  // an acknowledgement has no meaning
    run = Run("journal " + record_);
    // The corrected entry as it was written, marked; the new decision on the correction's line.
    EXPECT_TRUE(Has(run.out, "door-open, released: Tür offen  [corrected by 6]")) << run.out;
    EXPECT_TRUE(Has(run.out, "of entry 1: decision = discarded; why: goods thrown away"))
        << run.out;
    EXPECT_TRUE(Has(run.out, ": corrected (entry 1, ")) << run.out;
    EXPECT_TRUE(Has(run.out, "discarded")) << run.out;
    // verify checks the whole chain: six entries, ending in the head digest.
    run = Run("verify " + record_);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "journal ok (6 entries, head ")) << run.out;
}

// Deleting an entry from the middle breaks the chain at that entry. The record stays intact and
// open, and no further sign-off is taken.
TEST_F(JournalCli, BrokenJournalIsReportedNamingTheEntry) {
    // Three sign-offs make entries 000001 to 000003.json; without an approved sign-off closing
    // nothing, the record stays open.
    for (const char* meaning : {"reviewed", "reviewed", "approved"})
        ASSERT_EQ(Run("signoff " + record_ + " --meaning " + meaning).status, 0);
    const fs::path journal = dir_ / "records" / (fs::path(record_).stem().string() + ".journal");
    fs::remove(journal / "000002.json");
    Outcome run = Run("verify " + record_);
    // Status 1 reports a failed check, as distinct from the usage status 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, ": ok\n")) << run.out;  // the record itself is intact
    EXPECT_TRUE(Has(run.out, "journal entry 2 (000002.json): missing")) << run.out;
    run = Run("journal " + record_);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.out, "FAILS ITS CHECK")) << run.out;
    EXPECT_TRUE(Has(run.out, "closed: no")) << run.out;
    // A sign-off is refused while the journal fails its check, so nothing is appended to a broken
    // chain.
    run = Run("signoff " + record_ + " --meaning approved");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "fails its check")) << run.err;
    EXPECT_TRUE(Has(Run("records --open").out, fs::path(record_).filename().string()));
}

// Deleting the last entry leaves a chain that checks, so only the index's remembered length shows
// the loss.
TEST_F(JournalCli, RecordsSayWhenAJournalGotShorter) {
    for (const char* meaning : {"reviewed", "reviewed", "approved"})
        ASSERT_EQ(Run("signoff " + record_ + " --meaning " + meaning).status, 0);
    Outcome run = Run("records");
    // With the journal whole, the listing adds no journal note.
    EXPECT_FALSE(Has(run.out, "journal:")) << run.out;
    // The last entry deleted: the chain alone cannot tell, the index can.
    fs::remove(dir_ / "records" / (fs::path(record_).stem().string() + ".journal") / "000003.json");
    // The two remaining entries still link up, so verify succeeds.
    EXPECT_EQ(Run("verify " + record_).status, 0);
    run = Run("records");
    EXPECT_TRUE(Has(run.out, "(journal: the journal got shorter: it had 3 entries")) << run.out;
    run = Run("records --json");
    // journal_entries is the present length and journal_longest the most the index has seen: 2 and
    // 3 here.
    const nlohmann::json list = nlohmann::json::parse(run.out);
    EXPECT_EQ(list[0]["journal_entries"], 2);
    EXPECT_EQ(list[0]["journal_longest"], 3);
}

// PAM's test wrapper and its password-file module: PAM reads the service from a folder of the
// test's own, so neither the machine's PAM configuration nor its accounts are touched.

TEST_F(JournalCli, SignOffWithTheLoginPasswordThroughPam) {
    // The test needs both the preload library and the password-file module, and is skipped without
    // them.
    if (!fs::exists(kPamWrapper) || !fs::exists(kPamMatrix))
        HALVIK_SKIP_FOR_PACKAGE("libpam-wrapper", "PAM's test wrapper is not installed");
    // The effective user's account name goes into the password file, so PAM is asked about the
    // account the CLI runs as.
    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    const fs::path pam = dir_ / "pam";
    fs::create_directories(pam / "services");
    // A single passdb line for this account, with "right horse" as its password.
    std::ofstream(pam / "passdb") << self->pw_name << ":right horse:halvik\n";
    // Appends an auth line and an account line, both required, to the "halvik" service file in the
    // test's own service folder.
    for (const char* type : {"auth", "account"})
        std::ofstream(pam / "services" / "halvik", std::ios::app)
            << type << " required " << kPamMatrix << " passdb=" << (pam / "passdb").string()
            << "\n";
    // Turns the password requirement on for sign-offs.
    std::ofstream(dir_ / "config" / "halvik" / "config.toml")
        << "[signoff]\nrequire_password = true\n";
    const fs::path journal = dir_ / "records" / (fs::path(record_).stem().string() + ".journal");
    // halvik-cli with the password (one line) on standard input, under the wrapper.
    auto signOff = [&](const std::string& password, const std::string& options) {
        // The password is written to a file and fed to the CLI on standard input through a shell
        // redirect.
        std::ofstream(dir_ / "password") << password;
        // The wrapper is preloaded, with kUnderSanitizers added after it, and
        // PAM_WRAPPER_SERVICE_DIR points PAM at the test's services. timeout bounds a hanging PAM
        // conversation at 120 seconds, and both outputs go to files.
        const std::string command =
            "LD_PRELOAD=" + std::string(kPamWrapper) + kUnderSanitizers +
            " PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR=" + (pam / "services").string() +
            " timeout 120 " + HALVIK_CLI + " signoff " + record_ + " --meaning approved " +
            options + " <" + (dir_ / "password").string() + " >" + (dir_ / "stdout").string() +
            " 2>" + (dir_ / "stderr").string();
        // std::system returns a wait status. An exit code is taken from it only if the process
        // exited normally, and anything else becomes -1.
        const int raw = std::system(command.c_str());
        Outcome run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadAll(dir_ / "stdout");
        run.err = ReadAll(dir_ / "stderr");
        return run;
    };
    struct Case {
        const char* name;
        std::string password, options;
    };
    // Each case must exit 2, name the password in its message, and write no entry. The last one is
    // refused because standard input is a file, not a terminal, and --password-stdin is not given.
    const Case refused[] = {
        {"a wrong password", "wrong horse\n", "--password-stdin"},
        {"the right one with a character more", "right horse!\n", "--password-stdin"},
        {"an empty line", "\n", "--password-stdin"},
        {"no terminal to ask on and no --password-stdin", "right horse\n", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const Outcome run = signOff(c.password, c.options);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_TRUE(Has(run.err, "password")) << run.err;
        EXPECT_FALSE(fs::exists(journal / "000001.json"));
    }
    // The right password with a comment becomes entry 1.
    Outcome run = signOff("right horse\n", "--password-stdin --comment checked");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "signed off as approved (password checked)")) << run.out;
    // The entry records that the password was checked, and the account it was checked for.
    nlohmann::json entry = nlohmann::json::parse(ReadAll(journal / "000001.json"));
    EXPECT_EQ(entry["fields"]["password_checked"], "yes");
    EXPECT_EQ(entry["account"], self->pw_name);
    // The password itself is nowhere in the entry.
    EXPECT_FALSE(Has(ReadAll(journal / "000001.json"), "horse"));
    run = Run("journal " + record_);
    EXPECT_TRUE(Has(run.out, "approved (password checked): checked")) << run.out;

    // Without the setting a sign-off writes "no"; a password given all the same is checked.
    fs::remove(dir_ / "config" / "halvik" / "config.toml");
    EXPECT_EQ(signOff("", "").status, 0);
    EXPECT_EQ(nlohmann::json::parse(ReadAll(journal / "000002.json"))["fields"]["password_checked"],
              "no");
    // Even with the setting off, a wrong password given on standard input is refused and leaves no
    // entry 3.
    EXPECT_EQ(signOff("wrong horse\n", "--password-stdin").status, 2);
    EXPECT_FALSE(fs::exists(journal / "000003.json"));
    EXPECT_EQ(signOff("right horse\n", "--password-stdin").status, 0);
    EXPECT_EQ(nlohmann::json::parse(ReadAll(journal / "000003.json"))["fields"]["password_checked"],
              "yes");

    // A config file that cannot say whether a password is wanted refuses the sign-off.
    std::ofstream(dir_ / "config" / "halvik" / "config.toml")
        << "[signoff]\nrequire_password = \"yes\"\n";
    run = signOff("", "");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run.err, "config.toml, line 2: require_password is not true or false"))
        << run.err;
    EXPECT_FALSE(fs::exists(journal / "000004.json"));
    // None of the refused sign-offs left the journal in a state that fails verify.
    EXPECT_EQ(Run("verify " + record_).status, 0);
}

// Recomputes each entry's digest with the shell recipe from docs/journal-format.md and compares it
// with the sha256 the CLI wrote.
TEST_F(JournalCli, JsonDigestsAgreeWithTheDocumentedRecipe) {
    // The recipe uses jq, so the test is skipped where jq is missing.
    if (std::system("jq --version >/dev/null 2>&1") != 0)
        HALVIK_SKIP_FOR_PACKAGE("jq", "the documented recipe runs jq");
    // Quotes, a backslash and CJK characters in the comment make the recipe's JSON escaping
    // matter.
    ASSERT_EQ(Run("ack " + record_ +
                  " --excursion 1 --reason door-open --decision released --comment 'Tür offen "
                  "\"laut\" \\ 温度'")
                  .status,
              0);
    ASSERT_EQ(Run("signoff " + record_ + " --meaning approved").status, 0);
    // Entry 3 corrects the sign-off in entry 2.
    ASSERT_EQ(Run("correct " + record_ + " --entry 2 --comment 'ok' --why 'forgot'").status, 0);
    const Outcome run = Run("journal " + record_ + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json journal = nlohmann::json::parse(run.out);
    ASSERT_EQ(journal["entries"].size(), 3u);
    // corrected_by maps an entry number, as a JSON key string, to the list of entries that correct
    // it.
    EXPECT_EQ(journal["corrected_by"]["2"], nlohmann::json::array({3}));
    EXPECT_EQ(journal["closed"], false);  // the rule and the other excursion are still open
    EXPECT_EQ(journal["targets"][0]["state"], "acknowledged");

    const std::string doc = ReadAll(fs::path(HALVIK_SOURCE_DIR) / "docs" / "journal-format.md");
    // Takes the first ```sh block after the "## Checking a journal" heading; the + 6 skips the
    // fence and its newline.
    const std::size_t start = doc.find("```sh\n", doc.find("## Checking a journal")) + 6;
    std::string recipe = doc.substr(start, doc.find("```", start) - start);
    // Every ENTRY placeholder (5 characters) becomes the file name the loop writes each entry to.
    for (std::size_t at; (at = recipe.find("ENTRY")) != std::string::npos;)
        recipe.replace(at, 5, "entry.json");
    std::ofstream(dir_ / "recipe.sh") << recipe;
    for (const nlohmann::json& entry : journal["entries"]) {
        SCOPED_TRACE(entry.dump());
        // Each entry goes alone into entry.json; trunc drops the previous entry.
        std::ofstream(dir_ / "entry.json", std::ios::trunc) << entry.dump() << "\n";
        const std::string command = "cd " + dir_.string() + " && bash recipe.sh > recipe.out";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string digest = entry["sha256"];
        // The recipe prints two lines, and both must equal the entry's stored sha256.
        EXPECT_EQ(ReadAll(dir_ / "recipe.out"), digest + "\n" + digest + "\n");
    }
    // The journal's head is the digest of its last entry, the third.
    EXPECT_EQ(journal["head"], journal["entries"][2]["sha256"]);
}

}  // namespace
}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-off's password check through PAM, run under PAM's test wrapper with a service folder
// and a password file of the test's own: the machine's PAM configuration and accounts are never
// used. The wrapper must be preloaded, so the checks run in a child process (this binary again).

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "journal/JournalFixture.h"
#include "journal/SignOff.h"
#include "support/MissingPackage.h"
#include "support/PamTestWrapper.h"

namespace halvik {
namespace {

using namespace halvik::testing;

// Checks how the sign-off reads its settings file and how it checks the user's own password
// through PAM. The parent test writes two files under a temporary folder: a password file holding
// the current account with kPassword, and a PAM service "halvik" that sends both its auth and
// account steps to the matrix module over that file. It then runs this same binary again with the
// wrapper preloaded and kChildFolder set, filtered to the SignOffPasswordChild tests. The child
// tests skip unless that variable is set, and the parent skips when it is. The parent passes only
// when the child exits with 0 and its log reports both child tests passed.
constexpr const char* kChildFolder = "HALVIK_PAM_TEST_FOLDER";
constexpr const char* kPassword = "right horse";

// Gives the name of the effective user, or an empty string when getpwuid finds no entry. Both
// processes call it, so the account written into the password file is the one the child checks.
std::string Account() {
    const passwd* self = ::getpwuid(::geteuid());
    return self != nullptr ? self->pw_name : "";
}

TEST(SignOffSettings, ReadFromTheConfigFile) {
    struct Case {
        const char* text;  // nullptr: no file
        bool required;
        const char* refusal;  // nullptr: read
    };
    // Each case pairs a file text, or no file at all, with either the flag it must yield or a
    // fragment its refusal message must contain. An absent file and an empty file both read as not
    // required, and the dotted top-level key counts like the table form.
    const Case cases[] = {
        {nullptr, false, nullptr},
        {"", false, nullptr},
        {"[signoff]\nrequire_password = true\n", true, nullptr},
        {"[signoff]\nrequire_password = false\n", false, nullptr},
        {"[window]\ntheme = \"dark\"\n[signoff]\nrequire_password = true\n", true, nullptr},
        {"signoff.require_password = true\n", true, nullptr},
        {"[signoff]\nrequire_password = \"yes\"\n", false,
         "line 2: require_password is not true or false"},
        {"[signoff]\nrequire_pasword = true\n", false, "line 2: unknown key \"require_pasword\""},
        {"signoff = true\n", false, "line 1: signoff is not a table"},
        {"[signoff\n", false, "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(no file)");
        // A fresh folder for each case keeps one case's file from being read by the next. With a
        // null text, no file is written at all.
        TemporaryFolder dir;
        const fs::path file = dir.path() / "config.toml";
        if (c.text != nullptr)
            WriteText(file, c.text);
        // A case with no refusal must read without throwing. A refusing case must throw
        // JournalError whose message contains the fragment. ASSERT_NE ends the whole test when an
        // unexpected refusal comes, since there is then nothing to match against.
        try {
            EXPECT_EQ(LoadSignOffSettings(file).requirePassword, c.required);
            EXPECT_EQ(c.refusal, nullptr) << "read a file it should refuse";
        } catch (const JournalError& e) {
            ASSERT_NE(c.refusal, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
        }
    }
}

TEST(SignOffPassword, CheckedThroughPamUnderTheTestWrapper) {
    // When the child's variable is set, this process is the child's side, so the parent's setup
    // must not run again here.
    if (std::getenv(kChildFolder) != nullptr)
        GTEST_SKIP() << "the child process runs SignOffPasswordChild";
    if (!fs::exists(kPamWrapper) || !fs::exists(kPamMatrix))
        HALVIK_SKIP_FOR_PACKAGE("libpam-wrapper", "PAM's test wrapper is not installed");
    ASSERT_FALSE(Account().empty());
    TemporaryFolder dir;
    fs::create_directories(dir.path() / "services");
    // The password file holds one line of account, password and service name, which the matrix
    // module reads through its passdb= option.
    WriteText(dir.path() / "passdb", Account() + ":" + kPassword + ":halvik\n");
    WriteText(dir.path() / "services" / "halvik",
              std::string("auth required ") + kPamMatrix +
                  " passdb=" + (dir.path() / "passdb").string() + "\naccount required " +
                  kPamMatrix + " passdb=" + (dir.path() / "passdb").string() + "\n");
    // /proc/self/exe resolves to this test executable, so the child is the same binary.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The command sets the child marker, preloads the wrapper followed by kUnderSanitizers, turns
    // the wrapper on and points it at the private service folder. It then runs only the child
    // tests and sends all of their output to the log file.
    const std::string command =
        std::string(kChildFolder) + "=" + dir.path().string() + " LD_PRELOAD=" + kPamWrapper +
        kUnderSanitizers +
        " PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR=" + (dir.path() / "services").string() + " " +
        self + " --gtest_filter='SignOffPasswordChild.*' >" + (dir.path() / "log").string() +
        " 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, so a normal exit with code 0 is required, and the child's
    // log is shown on failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir.path() / "log");
    const std::string log = ReadText(dir.path() / "log");
    // A zero exit would also come from both child tests skipping, so the count of passed tests is
    // checked as well.
    EXPECT_NE(log.find("[  PASSED  ] 2 tests"), std::string::npos) << log;
}

// In the child: PAM answers from the test's password file.
TEST(SignOffPasswordChild, RightWrongAndUnknown) {
    if (std::getenv(kChildFolder) == nullptr)
        GTEST_SKIP() << "runs in the child process of SignOffPassword";
    struct Case {
        std::string account, password;
        PasswordVerdict verdict;
    };
    // Besides the right password, a wrong one, the right one with a trailing space, an empty one
    // and an unknown account must all be refused.
    const Case cases[] = {
        {Account(), kPassword, PasswordVerdict::Accepted},
        {Account(), "wrong horse", PasswordVerdict::Refused},
        {Account(), std::string(kPassword) + " ", PasswordVerdict::Refused},
        {Account(), "", PasswordVerdict::Refused},
        {"no-such-account-here", kPassword, PasswordVerdict::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account + " / " + c.password);
        // A copy is passed because CheckOwnPassword takes the string by mutable reference and must
        // leave it empty whatever the verdict.
        std::string password = c.password;
        const PasswordCheck check = CheckOwnPassword(c.account, password);
        EXPECT_EQ(check.verdict, c.verdict) << check.reason;
        // The reason is empty exactly when the check accepted.
        EXPECT_EQ(check.accepted(), check.reason.empty()) << check.reason;
        EXPECT_TRUE(password.empty()) << "the password was not wiped";
    }
}

TEST(SignOffPasswordChild, EntryWrittenOnlyWithTheRightPassword) {
    if (std::getenv(kChildFolder) == nullptr)
        GTEST_SKIP() << "runs in the child process of SignOffPassword";
    TemporaryFolder dir;
    const fs::path folder = dir.path() / "r.journal";
    const SignOffSettings required{true};
    struct Refusal {
        const char* name;
        std::optional<std::string> password;
    };
    // Under settings that require a password, none of these may produce an entry: no password, a
    // wrong one, or an empty one.
    const Refusal refusals[] = {
        {"no password", std::nullopt},
        {"a wrong one", std::string("wrong horse")},
        {"an empty one", std::string()},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        std::optional<std::string> password = r.password;
        // A missing password is passed as a null pointer. A given one is passed as the address of
        // a copy the call may clear.
        EXPECT_THROW(AppendSignOff(folder, kRecordA, "approved", "",
                                   password ? &*password : nullptr, required),
                     SignOffRefused);
        // After every refusal the first entry file must still be absent, so a refused sign-off
        // leaves nothing behind.
        EXPECT_FALSE(fs::exists(folder / "000001.json"));
    }
    std::string password = kPassword;
    // With the right password the entry is written and the caller's buffer is cleared.
    JournalEntry entry = AppendSignOff(folder, kRecordA, "approved", "ok", &password, required);
    EXPECT_TRUE(password.empty());
    EXPECT_EQ(entry.Field("password_checked"), "yes");
    EXPECT_EQ(entry.Field("meaning"), "approved");
    // Not required and none given: written, and it says so.
    entry = AppendSignOff(folder, kRecordA, "reviewed", "", nullptr, SignOffSettings{});
    EXPECT_EQ(entry.Field("password_checked"), "no");
    // Both entries must read back as an intact journal, with the checked one first.
    const JournalCheck check = CheckJournal(folder, kRecordA);
    EXPECT_TRUE(check.intact());
    ASSERT_EQ(check.entries.size(), 2u);
    EXPECT_EQ(check.entries[0].Field("password_checked"), "yes");
    // The stored first entry must contain no part of the password text.
    EXPECT_EQ(ReadText(folder / "000001.json").find("horse"), std::string::npos);
}

}  // namespace
}  // namespace halvik

// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-web end to end: a throwaway PostgreSQL that asks for passwords, records of two sites
// published into it, halvik-web run as a process on 127.0.0.1, and Debian's Chromium driven by
// playwright-core (browser-test.mjs) through the pages. Afterwards the journal entry the browser
// wrote is brought into the record's local journal and read back with halvik-cli.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "SiteFixture.h"
#include "library/RecordFacts.h"
#include "review/Profiles.h"
#include "sitestore/SitePublish.h"
#include "web/Sessions.h"

namespace halvik::test {
namespace {

// A program of the test's own in a process group of its own (node takes Chromium's processes
// into it), ended by that group's id when the test ends, failed or not.
class Child {
  public:
    Child(std::vector<std::string> args, const std::vector<std::string>& environment,
          const fs::path& log, bool pipeOut) {
        int fds[2] = {-1, -1};
        if (pipeOut && ::pipe2(fds, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(pipeOut ? fds[1] : out, 1);
            ::dup2(out, 2);
            for (const std::string& variable : environment)
                ::putenv(const_cast<char*>(variable.c_str()));
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pipeOut) {
            ::close(fds[1]);
            out_ = fds[0];
        }
    }
    ~Child() {
        Stop();
        if (out_ >= 0)
            ::close(out_);
    }

    // The first line the program writes, waiting at most `seconds`.
    std::string FirstLine(int seconds) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[256];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            line.append(buffer, static_cast<std::size_t>(got));
        }
        return line.substr(0, line.find('\n'));
    }

    // The exit status, waiting at most `seconds` (then the group is ended: -1).
    int Wait(int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(100000);
        }
        Stop();
        return -1;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            ::usleep(100000);
        }
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// A day of a fridge card: 5.0 to 5.2 °C, the door left open for half an hour from 18:00 (10 °C,
// exponent 130), as the screenshots show it.
Record FridgeDay(std::uint8_t pid, int day) {
    Record record = CardSample(240, pid, day);
    record.readings.clear();
    for (int q = 0; q < 240; ++q) {
        const bool open = q >= 100 && q < 105;
        record.readings.push_back(open ? 0x82 : 0x81);
        record.readings.push_back(static_cast<std::uint8_t>(open ? 32 + q % 2 : 32 + q % 3));
    }
    record.readings.resize((record.readings.size() + 63) / 64 * 64, 0);
    return record;
}

std::string HiddenCsrfOf(const std::string& page) {
    const std::string marker = "name=\"csrf\" value=\"";
    const std::size_t at = page.find(marker);
    return at == std::string::npos ? "" : page.substr(at + marker.size(), 64);
}

class Browser : public SiteTest {
  protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/chromium"))
            HALVIK_SKIP_FOR_PACKAGE("chromium", "the browser tests need Debian's Chromium");
        if (!fs::exists("/usr/bin/node"))
            HALVIK_SKIP_FOR_PACKAGE("nodejs", "the browser tests run playwright-core on Node.js");
        if (!fs::exists(fs::path(HALVIK_WEB_TESTS) / "node_modules" / "playwright-core")) {
            if (testing::RunningUnderCi())
                FAIL() << "playwright-core is not installed in " HALVIK_WEB_TESTS
                          " (scripts/install-deps installs it from the lock file)";
            GTEST_SKIP() << "playwright-core is not installed in " HALVIK_WEB_TESTS
                            "; scripts/install-deps installs it";
        }
        SiteTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(PostgresEnvironment::Server()->RequirePasswords());
    }

    std::string LoginWithPassword(const std::string& name, const char* role,
                                  std::string& password) {
        const std::string login = Login(name, {role});
        password = "pw-" + web::RandomToken().substr(0, 16);
        admin_->Exec("ALTER ROLE " + login + " PASSWORD '" + password + "'");
        return login;
    }
};

TEST_F(Browser, SignInAcknowledgeReportAndRefusals) {
    const fs::path config = dir_ / "config";
    const fs::path profiles = config / "halvik" / "profiles";
    fs::create_directories(profiles);
    std::ofstream(profiles / "fridge.toml") << "name = \"Fridge\"\nlow = 4.0\nhigh = 6.0\n";

    std::string northPassword, southPassword, qualityPassword;
    const std::string north = LoginWithPassword("north", "halvik_site_north", northPassword);
    const std::string south = LoginWithPassword("south", "halvik_site_south", southPassword);
    const std::string quality = LoginWithPassword("quality", "halvik_quality", qualityPassword);

    const auto publish = [&](const std::string& login, const std::string& password,
                             const std::string& site, const Record& record, fs::path& file) {
        file = Keep(record, dir_ / site);
        RememberProfile(profiles, FactsOfRecord(LoadRecord(file)).pid, "Fridge");
        PgConnection connection(Conninfo(login) + " password=" + password);
        std::string digest;
        EXPECT_EQ(PublishRecord(connection, site, dir_ / site, file.filename().string(), profiles,
                                nullptr, &digest),
                  PublishOutcome::Added);
        return digest;
    };
    fs::path northFile, southFile;
    const std::string northDigest =
        publish(north, northPassword, "north", FridgeDay(1, 12), northFile);
    const std::string southDigest =
        publish(south, southPassword, "south", FridgeDay(2, 14), southFile);

    // halvik-web on a port the system chooses, with the database named without any role.
    constexpr int kIdleSeconds = 6;
    const fs::path web = dir_ / "web.toml";
    std::ofstream(web) << "listen = \"127.0.0.1:0\"\ndatabase = \"host="
                       << PostgresEnvironment::Server()->folder().string()
                       << " port=5432 dbname=" << database_
                       << "\"\nidle_timeout_seconds = " << kIdleSeconds << "\nprofiles = \""
                       << profiles.string() << "\"\n";
    Child server({HALVIK_WEB, "--config", web.string()}, {}, dir_ / "web.log", true);
    const std::string listening = server.FirstLine(30);
    const std::string prefix = "halvik-web: listening on ";
    ASSERT_EQ(listening.rfind(prefix, 0), 0u)
        << listening << Output("cat " + (dir_ / "web.log").string());
    const std::string url = listening.substr(prefix.size());
    ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u);

    const fs::path out = dir_ / "browser";
    fs::create_directories(out);
    nlohmann::json settings = {
        {"url", url},
        {"quality", {{"role", quality}, {"password", qualityPassword}}},
        {"north", {{"role", north}, {"password", northPassword}}},
        {"northDigest", northDigest},
        {"southDigest", southDigest},
        {"out", out.string()},
        {"idleSeconds", kIdleSeconds},
    };
    std::ofstream(dir_ / "browser.json") << settings.dump();
    std::vector<std::string> environment = {"HALVIK_BROWSER_TEST=" +
                                            (dir_ / "browser.json").string()};
    if (const char* shots = std::getenv("HALVIK_SCREENSHOTS"))
        environment.push_back(std::string("HALVIK_SCREENSHOTS=") + shots);
    Child node({"/usr/bin/node", HALVIK_WEB_TESTS "/browser-test.mjs"}, environment,
               dir_ / "browser.log", false);
    const int status = node.Wait(300);
    server.Stop();
    const std::string log = Output("cat " + (dir_ / "browser.log").string());
    ASSERT_EQ(status, 0) << log << Output("cat " + (dir_ / "web.log").string());
    EXPECT_NE(log.find("browser-test: all passed"), std::string::npos) << log;

    // The record file downloaded is the published file's bytes.
    EXPECT_EQ(FileBytes(out / "downloaded.halvik"), FileBytes(northFile));

    // The computer that made the download fetches the entry with site sync and shows it with
    // halvik-cli journal; its password from a libpq password file, as on a real computer.
    std::ofstream(config / "halvik" / "site.toml")
        << "database = \"" << Conninfo(north) << "\"\nsite = \"north\"\n";
    const fs::path passfile = dir_ / "pgpass";
    std::ofstream(passfile) << "*:*:*:" << north << ":" << northPassword << "\n";
    fs::permissions(passfile, fs::perms::owner_read | fs::perms::owner_write);
    const std::string computer = "XDG_CONFIG_HOME=" + config.string() +
                                 " XDG_CACHE_HOME=" + (dir_ / "cache").string() +
                                 " HALVIK_RECORDS_DIR=" + (dir_ / "north").string() +
                                 " PGPASSFILE=" + passfile.string() + " ";
    const std::string sync = Output(computer + HALVIK_CLI " site sync 2>&1; echo status=$?");
    EXPECT_NE(sync.find("status=0"), std::string::npos) << sync;
    const std::string journal =
        Output(computer + HALVIK_CLI " journal " + northFile.string() + " 2>&1");
    EXPECT_NE(journal.find("door left open"), std::string::npos) << journal;
    EXPECT_NE(journal.find(quality), std::string::npos) << journal;
    EXPECT_NE(journal.find("acknowledged"), std::string::npos) << journal;

    // The report the browser downloaded is the one halvik-cli writes of the same record, journal
    // and profile: the same text on every page but the moment each was generated.
    const fs::path cliReport = dir_ / "cli-report.pdf";
    const std::string written =
        Output(computer + HALVIK_CLI " report " + northFile.string() + " --full " +
               cliReport.string() + " --profile Fridge 2>&1; echo status=$?");
    ASSERT_NE(written.find("status=0"), std::string::npos) << written;
    const auto text = [](const fs::path& pdf) {
        const std::string all = Output("pdftotext -layout " + pdf.string() + " - 2>&1");
        return std::regex_replace(all, std::regex("generated [0-9T:Z-]+"), "generated (time)");
    };
    const std::string fromWeb = text(out / "report.pdf");
    EXPECT_NE(fromWeb.find(northDigest), std::string::npos);
    EXPECT_NE(fromWeb.find("door left open"), std::string::npos);
    EXPECT_EQ(fromWeb, text(cliReport));
}

// halvik-web serving HTTPS with a certificate and key of the test's own, asked with curl: the
// pages come over TLS, and the session cookie is marked Secure.
class WebProcess : public SiteTest {};

TEST_F(WebProcess, ServesHttpsWithItsCertificate) {
    if (!fs::exists("/usr/bin/openssl") || !fs::exists("/usr/bin/curl"))
        HALVIK_SKIP_FOR_PACKAGE("openssl curl",
                                "the TLS test makes a certificate and asks with curl");
    ASSERT_TRUE(PostgresEnvironment::Server()->RequirePasswords());
    const std::string login = Login("quality", {"halvik_quality"});
    admin_->Exec("ALTER ROLE " + login + " PASSWORD 'tls-pw'");
    const fs::path key = dir_ / "web.key", certificate = dir_ / "web.crt";
    const std::string made =
        Output("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
               key.string() + " -out " + certificate.string() + " 2>&1; echo status=$?");
    ASSERT_NE(made.find("status=0"), std::string::npos) << made;
    const fs::path web = dir_ / "web.toml";
    std::ofstream(web) << "listen = \"127.0.0.1:0\"\ndatabase = \"host="
                       << PostgresEnvironment::Server()->folder().string()
                       << " port=5432 dbname=" << database_ << "\"\ntls_certificate = \""
                       << certificate.string() << "\"\ntls_key = \"" << key.string() << "\"\n";
    Child server({HALVIK_WEB, "--config", web.string()}, {}, dir_ / "web.log", true);
    const std::string listening = server.FirstLine(30);
    const std::string prefix = "halvik-web: listening on https://127.0.0.1:";
    ASSERT_EQ(listening.rfind(prefix, 0), 0u) << listening;
    const std::string url = listening.substr(std::string("halvik-web: listening on ").size());
    const std::string jar = (dir_ / "cookies").string();
    const std::string curl =
        "curl -s --cacert " + certificate.string() + " -c " + jar + " -b " + jar + " ";
    const std::string page = Output(curl + url + "/signin");
    const std::string csrf = HiddenCsrfOf(page);
    ASSERT_EQ(csrf.size(), 64u) << page;
    const std::string headers = Output(curl + "-D - -o /dev/null --data 'csrf=" + csrf +
                                       "&role=" + login + "&password=tls-pw' " + url + "/signin");
    EXPECT_NE(headers.find("HTTP/1.1 303"), std::string::npos) << headers;
    EXPECT_NE(headers.find("halvik_session="), std::string::npos) << headers;
    EXPECT_NE(headers.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Strict-Transport-Security"), std::string::npos) << headers;
    EXPECT_NE(Output(curl + url + "/").find(login), std::string::npos);
    // Plain HTTP on the same port is not served.
    EXPECT_EQ(Output("curl -s http" + url.substr(5) + "/signin").find("csrf"), std::string::npos);
}

}  // namespace
}  // namespace halvik::test

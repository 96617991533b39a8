// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PostgreSQL server of the test's own: a new cluster made by Debian's initdb in a temporary
// folder, listening on a Unix socket in that folder only (listen_addresses=''), no TCP port.
// initdb refuses to run as root, so as root the server runs as the unprivileged `postgres` user
// (the folder is given to it). The server is stopped by its own PID and the folder removed when
// the object goes, and also when the test program dies without unwinding: a small guard process
// waits on a pipe only this program holds and stops the server when the pipe closes.

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace halvik::testing {

class ThrowawayPostgres {
  public:
    // Empty when Debian's PostgreSQL server programs are not installed.
    static std::filesystem::path ServerBinFolder() {
        namespace fs = std::filesystem;
        const fs::path base = "/usr/lib/postgresql";
        std::error_code error;
        if (fs::exists(base / "15" / "bin" / "initdb", error))
            return base / "15" / "bin";
        std::filesystem::path found;
        for (const auto& entry : fs::directory_iterator(base, error))
            if (fs::exists(entry.path() / "bin" / "initdb", error) &&
                fs::exists(entry.path() / "bin" / "pg_ctl", error))
                found = entry.path() / "bin";
        return found;
    }

    // Starts the server; `problem()` says why when it could not be started.
    ThrowawayPostgres() {
        bin_ = ServerBinFolder();
        if (bin_.empty()) {
            problem_ = "PostgreSQL's server programs (initdb, pg_ctl) are not installed";
            return;
        }
        char pattern[] = "/tmp/halvik-pg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            problem_ = "no temporary folder for the server";
            return;
        }
        dir_ = pattern;
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (user == nullptr) {
                problem_ = "running as root, and there is no postgres user to run the server";
                return;
            }
            asUser_ = "postgres";
            if (::chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
                problem_ = "cannot give the temporary folder to the postgres user";
                return;
            }
        }
        const std::string data = (dir_ / "data").string();
        if (Run({(bin_ / "initdb").string(), "-D", data, "-A", "trust", "-U", "postgres", "-E",
                 "UTF8", "--locale=C", "--no-sync"}) != 0) {
            problem_ = "initdb failed (see " + (dir_ / "log").string() + ")";
            return;
        }
        if (!StartServer()) {
            problem_ = "the server did not start (see " + (dir_ / "server.log").string() + ")";
            return;
        }
        if (pid_ <= 0) {
            problem_ = "the server wrote no PID";
            return;
        }
        StartGuard();
    }

    ~ThrowawayPostgres() { Stop(); }
    ThrowawayPostgres(const ThrowawayPostgres&) = delete;
    ThrowawayPostgres& operator=(const ThrowawayPostgres&) = delete;

    const std::string& problem() const { return problem_; }
    bool running() const { return problem_.empty() && pid_ > 0; }
    pid_t pid() const { return pid_; }

    // A libpq connection string for `user` on database `database`.
    std::string Conninfo(const std::string& user = "postgres",
                         const std::string& database = "postgres") const {
        return "host=" + dir_.string() + " port=5432 user=" + user + " dbname=" + database;
    }
    const std::filesystem::path& folder() const { return dir_; }

    // Stops the server at once, keeping its folder (pg_ctl's immediate mode: every connection
    // is cut, nothing is rolled forward until the next start); `Restart` brings it back.
    void StopServer() {
        if (pid_ > 0)
            Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate",
                 "-w", "stop"});
    }

    void Restart() { StartServer(); }

    // From now on every role but the administrator `postgres` signs in with its password
    // (SCRAM), as on a real site; the administrator keeps trust over the socket. Returns false
    // when the server did not take the new rules.
    bool RequirePasswords() {
        {
            // Written over in place, so the file stays the server user's.
            std::ofstream hba(dir_ / "data" / "pg_hba.conf", std::ios::trunc);
            hba << "local all postgres trust\nlocal all all scram-sha-256\n";
            if (!hba)
                return false;
        }
        return Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "reload"}) == 0;
    }

    void Stop() {
        if (dir_.empty())
            return;
        if (pid_ > 0 && !bin_.empty()) {
            if (Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate",
                     "-w", "stop"}) != 0)
                ::kill(pid_, SIGKILL);
            pid_ = 0;
        }
        if (guardPipe_ >= 0) {
            ::close(guardPipe_);  // the guard finds the folder gone and leaves
            guardPipe_ = -1;
        }
        if (guardPid_ > 0) {
            ::waitpid(guardPid_, nullptr, 0);
            guardPid_ = -1;
        }
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
        dir_.clear();
    }

  private:
    // Small and quick: a test server, never a store of anything kept.
    bool StartServer() {
        const int status = Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                                (dir_ / "server.log").string(), "-o",
                                "-k " + dir_.string() +
                                    " -c listen_addresses='' -c fsync=off "
                                    "-c full_page_writes=off -c max_connections=60",
                                "-w", "-t", "60", "start"});
        std::ifstream pidFile(dir_ / "data" / "postmaster.pid");
        pidFile >> pid_;
        return status == 0;
    }

    // Runs `args` (as the postgres user when root), its output into the folder's log; returns
    // the exit status.
    int Run(std::vector<std::string> args) const {
        if (!asUser_.empty())
            args.insert(args.begin(), {"/usr/sbin/runuser", "-u", asUser_, "--"});
        const pid_t child = ::fork();
        if (child < 0)
            return -1;
        if (child == 0) {
            const int log = ::open((dir_ / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0)
                ::dup2(null, 0);
            if (::chdir(dir_.c_str()) != 0)
                ::_exit(127);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void StartGuard() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (child == 0) {
            ::close(fds[1]);
            ::setsid();  // a Ctrl+C meant for the tests leaves the guard to clean up
            char byte;
            while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            std::error_code error;
            if (std::filesystem::exists(dir_ / "data" / "postmaster.pid", error))
                Run({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate",
                     "-w", "stop"});
            std::filesystem::remove_all(dir_, error);
            ::_exit(0);
        }
        ::close(fds[0]);
        guardPipe_ = fds[1];
        guardPid_ = child;
    }

    std::filesystem::path bin_, dir_;
    std::string asUser_;
    std::string problem_;
    pid_t pid_ = 0;
    pid_t guardPid_ = -1;
    int guardPipe_ = -1;
};

}  // namespace halvik::testing

// SPDX-License-Identifier: GPL-3.0-or-later
// halvik-web under load, as a browser would meet it: the program run as a process on 127.0.0.1
// against a throwaway PostgreSQL server that asks for passwords (Unix socket, fsync off), 40
// published records of a day's readings each, half of them with excursions waiting. 50 clients,
// each signed in with a session (and so a database connection) of its own, read the waiting
// list and record pages in turn for 30 seconds (HALVIK_WEB_LOAD_SECONDS): requests per second,
// the median and 99th percentile latency, errors (any answer but 200, or a broken connection)
// and the server's memory at the end.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ThrowawayPostgres.h"
#include "library/RecordFacts.h"
#include "records/RecordStore.h"
#include "review/Profiles.h"
#include "sitestore/PgConnection.h"
#include "sitestore/SitePublish.h"
#include "sitestore/SiteSchema.h"

namespace {

namespace fs = std::filesystem;
using namespace halvik;
using Clock = std::chrono::steady_clock;

// Header byte 4 holds n + 1, which is distinct for the 40 records made. The day byte cycles 1 + n
// % 28, and the count of 240 goes high byte then low.
Record DayRecord(int n) {
    using namespace std::chrono;
    constexpr int kCount = 240;  // a day of readings
    Record record;
    record.header.assign(64, 0);
    record.header[4] = static_cast<std::uint8_t>(n + 1);
    record.header[5] = 8;
    record.header[8] = static_cast<std::uint8_t>(1 + n % 28);
    record.header[9] = 1;
    record.header[10] = 26;
    record.header[19] = static_cast<std::uint8_t>(kCount >> 8);
    record.header[20] = static_cast<std::uint8_t>(kCount & 0xFF);
    for (int q = 0; q < kCount; ++q) {
        // About 5 °C; every other record has a door left open for half an hour.
        const bool warm = n % 2 == 0 && q >= 100 && q < 105;
        // 5.0 to 5.2 °C (4 x (1 + M/128)); warm: 10 °C.
        record.readings.push_back(warm ? 0x82 : 0x81);
        // The second byte cycles 32, 33, 34 over the readings.
        record.readings.push_back(static_cast<std::uint8_t>(32 + q % 3));
    }
    record.downloadedAt = sys_days(2026y / February / 1) + hours(n);
    record.host = "pc-" + std::to_string(n % 4);
    record.programVersion = "0.1";
    record.complete = true;
    // Even n gets the warm readings at q 100 to 104, so 20 of the 40 records carry an excursion;
    // the download times are n hours apart.
    return record;
}

// One keep-alive HTTP/1.1 connection to the server.
class Client {
  public:
    // Connects lazily on the first Send; fd_ of -1 means no open connection.
    explicit Client(std::uint16_t port) : port_(port) {}
    ~Client() { Close(); }

    // cookies holds the name=value part of each Set-Cookie header, with its attributes cut off.
    struct Reply {
        int status = 0;
        std::string body;
        std::vector<std::string> cookies;
    };

    // Nothing when the connection broke.
    std::optional<Reply> Send(const std::string& method, const std::string& path,
                              const std::string& cookie, const std::string& body = {}) {
        // A connection closed by an earlier failure or by "Connection: close" is opened again
        // here.
        if (fd_ < 0 && !Connect())
            return std::nullopt;
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie.empty())
            request += "Cookie: " + cookie + "\r\n";
        // Only a POST carries a content type and length; a GET ends at the blank line with an
        // empty body.
        if (method == "POST")
            request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        // MSG_NOSIGNAL makes a send on a connection the server closed return an error instead of
        // raising SIGPIPE, which would end the process. A short send counts as broken too.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            Close();
            return std::nullopt;
        }
        std::string data;
        std::size_t headerEnd = std::string::npos;
        // Reads until the blank line that ends the headers; data may already hold part of the
        // body.
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(data))
                return std::nullopt;
        Reply reply;
        // "HTTP/1.1 " is nine characters, so the number parsed from offset 9 is the status code:
        // "HTTP/1.1 303 See Other" gives 303.
        reply.status = std::atoi(data.c_str() + 9);
        std::size_t length = 0;
        bool close = false;
        // The header lines start after the status line. Each is compared in lower case, since
        // field names are case-insensitive.
        std::size_t line = data.find("\r\n") + 2;
        while (line < headerEnd) {
            const std::size_t end = data.find("\r\n", line);
            std::string header = data.substr(line, end - line);
            std::string lower = header;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            // 15 and 12 are the lengths of "content-length:" and "set-cookie: ". For "Set-Cookie:
            // s=abc; HttpOnly" the cookie kept is "s=abc".
            if (lower.rfind("content-length:", 0) == 0)
                length = std::strtoul(header.c_str() + 15, nullptr, 10);
            else if (lower.rfind("set-cookie:", 0) == 0)
                reply.cookies.push_back(header.substr(12, header.find(';') - 12));
            else if (lower.rfind("connection: close", 0) == 0)
                close = true;
            line = end + 2;
        }
        // The body's length comes only from Content-Length; without that header the body is taken
        // as empty.
        while (data.size() < headerEnd + 4 + length)
            if (!ReadMore(data))
                return std::nullopt;
        reply.body = data.substr(headerEnd + 4, length);
        // After "Connection: close" the socket is dropped, so the next Send reconnects.
        if (close)
            Close();
        return reply;
    }

  private:
    bool Connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }
    // recv returns 0 when the server closes the connection and a negative value on error; both
    // close the socket, so Send gives nothing back.
    bool ReadMore(std::string& data) {
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            Close();
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    std::uint16_t port_;
    int fd_ = -1;
};

// The text after the first occurrence of before, up to end; empty when before is absent. Without a
// later end it runs to the end of the text.
std::string Between(const std::string& text, const std::string& before, char end) {
    const std::size_t at = text.find(before);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + before.size();
    return text.substr(start, text.find(end, start) - start);
}

// The first line of /proc/<pid>/status starting with key, such as "VmRSS:   51200 kB", or empty
// when none does.
std::string MemoryLine(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return line;
    return {};
}

// Parses the number from the first digit on: "VmRSS:   51200 kB" gives 51200.
double KiB(const std::string& line) {
    return std::strtod(line.c_str() + line.find_first_of("0123456789"), nullptr);
}

void BM_Web50SignedInClients(benchmark::State& state) {
    halvik::testing::ThrowawayPostgres server;
    // The server must ask for passwords, so that the clients' sign-ins go through real
    // authentication.
    if (!server.running() || !server.RequirePasswords()) {
        state.SkipWithError(("no PostgreSQL server: " + server.problem()).c_str());
        return;
    }
    char pattern[] = "/tmp/halvik-bench-web-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    const fs::path profiles = root / "profiles";
    fs::create_directories(profiles);
    std::ofstream(profiles / "fridge.toml") << "name = \"Fridge\"\nlow = 2.0\nhigh = 8.0\n";
    const std::string database = "bench_web";
    {
        PgConnection admin(server.Conninfo());
        admin.Exec("CREATE DATABASE " + database);
    }
    PgConnection store(server.Conninfo("postgres", database));
    InitSiteStore(store);
    AddSite(store, "north");
    // bench_north publishes the records below; bench_quality is the role every client signs in as.
    store.Exec("CREATE ROLE bench_north LOGIN PASSWORD 'north-pw' IN ROLE halvik_site_north");
    store.Exec("CREATE ROLE bench_quality LOGIN PASSWORD 'quality-pw' IN ROLE halvik_quality");
    std::vector<std::string> digests;
    {
        PgConnection north(server.Conninfo("bench_north", database) + " password=north-pw");
        const fs::path folder = root / "records";
        fs::create_directories(folder);
        // Each record is kept, its card's profile is remembered, and the record is published as
        // north. The digests are collected for the record pages the clients ask for.
        for (int n = 0; n < 40; ++n) {
            const fs::path file = KeepRecord(DayRecord(n), folder).path;
            RememberProfile(profiles, FactsOfRecord(LoadRecord(file)).pid, "Fridge");
            std::string digest;
            PublishRecord(north, "north", folder, file.filename().string(), profiles, nullptr,
                          &digest);
            digests.push_back(digest);
        }
    }

    // Port 0 lets the kernel choose a free port; the server prints its address on stdout, which is
    // read below.
    std::ofstream(root / "web.toml")
        << "listen = \"127.0.0.1:0\"\ndatabase = \"host=" << server.folder().string()
        << " port=5432 dbname=" << database << "\"\nprofiles = \"" << profiles.string() << "\"\n";
    // dup2 in the child gives the new stdout no close-on-exec flag, so it survives exec while both
    // original pipe ends close.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    // The child reaches _exit(127) only if execl fails.
    const pid_t web = ::fork();
    if (web == 0) {
        ::dup2(out[1], 1);
        ::execl(HALVIK_WEB, HALVIK_WEB, "--config", (root / "web.toml").c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The pipe is read one byte at a time up to the first newline, nothing past it, with each wait
    // limited to 30 seconds.
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0 &&
           ::read(out[0], &c, 1) == 1)
        line += c;
    ::close(out[0]);
    const std::string port = Between(line, "http://127.0.0.1:", '\n');
    if (port.empty()) {
        ::kill(web, SIGTERM);
        ::waitpid(web, nullptr, 0);
        state.SkipWithError("halvik-web did not start");
        return;
    }
    const auto portNumber = static_cast<std::uint16_t>(std::stoi(port));

    const char* seconds = std::getenv("HALVIK_WEB_LOAD_SECONDS");
    // atoi turns a value that is not a number into 0 seconds.
    const auto duration = std::chrono::seconds(seconds ? std::atoi(seconds) : 30);
    constexpr int kClients = 50;
    std::mutex mutex;
    std::vector<double> latencies;
    // The counters are shared by all client threads; latencies is guarded by the mutex.
    std::atomic<int> errors{0}, signedIn{0}, waitingRows{0};
    for (auto _ : state) {
        std::vector<std::thread> clients;
        // start is written before go is set, and the threads read it only after they see go, so
        // each of them reads the value that was written.
        Clock::time_point start{};
        std::atomic<bool> go{false};
        for (int i = 0; i < kClients; ++i) {
            // Each client takes the sign-in page for its cookie and csrf token, then posts the
            // credentials and expects a 303 with a session cookie. A failure counts an error and
            // ends that thread, which still lets the wait below finish.
            clients.emplace_back([&, i] {
                Client client(portNumber);
                const auto page = client.Send("GET", "/signin", "");
                if (!page || page->cookies.empty()) {
                    ++errors;
                    return;
                }
                const std::string csrf = Between(page->body, "name=\"csrf\" value=\"", '"');
                const auto done =
                    client.Send("POST", "/signin", page->cookies.front(),
                                "csrf=" + csrf + "&role=bench_quality&password=quality-pw");
                if (!done || done->status != 303 || done->cookies.empty()) {
                    ++errors;
                    return;
                }
                const std::string session = done->cookies.front();
                // Only client 0 counts the waiting list's rows, by occurrences of "<tr><td>".
                if (i == 0) {
                    // What the waiting list holds: the load reads a list of real length.
                    const auto list = client.Send("GET", "/excursions", session);
                    std::size_t rows = 0;
                    for (std::size_t at = 0;
                         list && (at = list->body.find("<tr><td>", at)) != std::string::npos; ++at)
                        ++rows;
                    waitingRows = static_cast<int>(rows);
                }
                ++signedIn;
                while (!go)
                    std::this_thread::yield();
                std::vector<double> mine;
                // n starts at the client's index, so the clients interleave: even n reads the
                // list, odd n a record page, digests[n / 2 % 40]. Client 3 asks for digests[1],
                // then the list, then digests[2].
                for (int n = i; Clock::now() - start < duration; ++n) {
                    const std::string path =
                        n % 2 == 0 ? std::string("/excursions")
                                   : "/record/" + digests[static_cast<std::size_t>(n / 2 % 40)];
                    const auto asked = Clock::now();
                    const auto reply = client.Send("GET", path, session);
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
                    // A failed request still adds its latency; it is also counted as an error.
                    if (!reply || reply->status != 200)
                        ++errors;
                }
                // Each thread merges its latencies once, at the end, keeping the lock out of the
                // timed loop.
                std::lock_guard lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        // Waits until every client has signed in or failed, so the sign-ins fall outside the
        // timing.
        while (signedIn + errors < kClients)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        start = Clock::now();
        go = true;
        for (std::thread& client : clients)
            client.join();
        // Manual time runs from go to the last join, so it can exceed the set duration by each
        // client's last request.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // The sample at q of the sorted list, truncated: with 1,001 samples, 0.99 picks index 990.
    const auto at = [&](double q) {
        return latencies.empty() ? 0.0
                                 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    state.counters["requests_per_s"] =
        static_cast<double>(latencies.size()) / std::chrono::duration<double>(duration).count();
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["requests"] = static_cast<double>(latencies.size());
    state.counters["errors"] = errors.load();
    state.counters["waiting_rows"] = waitingRows.load();
    // Read from /proc while the server is still running; VmHWM is its peak resident size.
    state.counters["server_rss_KiB"] = KiB(MemoryLine(web, "VmRSS:"));
    state.counters["server_peak_KiB"] = KiB(MemoryLine(web, "VmHWM:"));
    ::kill(web, SIGTERM);
    ::waitpid(web, nullptr, 0);
    fs::remove_all(root);
}
// One iteration, timed by SetIterationTime, because the clients run on their own threads.
BENCHMARK(BM_Web50SignedInClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

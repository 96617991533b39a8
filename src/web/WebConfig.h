// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace halvik::web {

// halvik-web's settings, from a TOML file (/etc/halvik/web.toml when installed):
//
//     listen = "127.0.0.1:8080"            # address:port; [::1]:8080 for IPv6; port 0: any free
//     database = "host=/run/postgresql dbname=halvik"
//     tls_certificate = "/etc/halvik/web.crt"   # both or neither; without them plain HTTP,
//     tls_key = "/etc/halvik/web.key"           # which is served on a loopback address only
//     idle_timeout_minutes = 15             # or idle_timeout_seconds, from 5 s
//     profiles = "/etc/halvik/profiles"    # limit profiles beside the presets (optional)
//     reasons = "/etc/halvik/reasons.toml" # the acknowledgement reasons (optional)
//     secure_cookies = true                # behind a proxy serving HTTPS only
//
// The database names no user and no password: each person signs in with their own role.
struct WebConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 8080;
    bool ipv6 = false;
    std::string database;
    std::optional<std::filesystem::path> tlsCertificate, tlsKey;
    std::chrono::seconds idleTimeout{15 * 60};
    std::optional<std::filesystem::path> profiles, reasons;
    // The session cookie marked Secure without TLS here: behind a reverse proxy that serves
    // HTTPS only.
    bool secureCookies = false;
    bool tls() const { return tlsCertificate.has_value(); }
};

class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads and checks the file. Throws ConfigError naming the file and line for a file that cannot
// be read or is not TOML, an unknown key or wrong type, an address that is not one, a port out
// of range, one of the TLS files without the other, plain HTTP on an address that is not
// loopback, a database that libpq cannot read or that names a user or password, an idle timeout
// outside 1 minute to 24 hours.
WebConfig LoadWebConfig(const std::filesystem::path& path);

// True for 127.0.0.0/8 and ::1.
bool IsLoopback(const std::string& address, bool ipv6);

// The config's database with the person's role and password added, each quoted as libpq's
// connection strings quote values. Throws ConfigError when `database` is not one libpq reads.
std::string PersonalConninfo(const std::string& database, const std::string& role,
                             const std::string& password);

}  // namespace halvik::web

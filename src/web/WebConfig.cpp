// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/WebConfig.h"

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <toml++/toml.h>
#include <charconv>
#include <memory>

#include "records/Record.h"

namespace halvik::web {

namespace fs = std::filesystem;

namespace {

using OptionList = std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)>;

// Parses with libpq and hands back a list that frees itself through PQconninfoFree; on failure
// libpq's message, or a generic one when it gives none, is freed and carried in a ConfigError
// instead.
OptionList ParsedConninfo(const std::string& database) {
    char* error = nullptr;
    OptionList options(PQconninfoParse(database.c_str(), &error), PQconninfoFree);
    if (!options) {
        std::string why = error ? error : "not a connection string";
        PQfreemem(error);
        // Trailing newlines are trimmed so the libpq message sits on one line inside the error
        // text.
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        throw ConfigError("the database is not a connection string libpq reads: " + why);
    }
    return options;
}

// Wraps a value in single quotes and puts a backslash before each quote or backslash, as
// connection strings expect; O'Neil becomes 'O\'Neil'.
std::string Quoted(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

bool IsLoopback(const std::string& address, bool ipv6) {
    if (ipv6) {
        in6_addr a{};
        return ::inet_pton(AF_INET6, address.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
    }
    in_addr a{};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Rebuilds the configured string from its parsed options. It drops any user or password and then
// appends the person's own, so nothing in the file can replace them. For example, "dbname=halvik"
// with role alice gives dbname='halvik' user='alice' password='…'.
std::string PersonalConninfo(const std::string& database, const std::string& role,
                             const std::string& password) {
    const OptionList options = ParsedConninfo(database);
    std::string conninfo;
    // The option array ends with an entry whose keyword is null. Options the string did not set
    // have a null value and are skipped.
    for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        const std::string keyword = o->keyword;
        if (o->val == nullptr || keyword == "user" || keyword == "password")
            continue;
        conninfo += keyword + "=" + Quoted(o->val) + " ";
    }
    return conninfo + "user=" + Quoted(role) + " password=" + Quoted(password);
}

WebConfig LoadWebConfig(const fs::path& path) {
    // The path is escaped once and used as the prefix of every error message.
    const std::string shown = EscapedName(path.string());
    toml::table table;
    try {
        table = toml::parse_file(path.string());
    } catch (const toml::parse_error& e) {
        throw ConfigError(shown + ", line " + std::to_string(e.source().begin.line) + ": " +
                          std::string(e.description()));
    }
    WebConfig config;
    // Used when the file gives no listen setting.
    std::string listen = "127.0.0.1:8080";
    bool haveDatabase = false;
    for (const auto& [key, node] : table) {
        const std::string name(key.str());
        const std::string where =
            shown + ", line " + std::to_string(node.source().begin.line) + ": ";
        if (name == "secure_cookies") {
            const auto secure = node.value<bool>();
            if (!secure)
                throw ConfigError(where + "secure_cookies must be true or false");
            config.secureCookies = *secure;
            continue;
        }
        // Both timeout keys write the same idleTimeout, so when both are present the one handled
        // last stands.
        if (name == "idle_timeout_seconds") {
            const auto seconds = node.value<std::int64_t>();
            // Accepts 5 to 86400 seconds. A value that is not an integer comes back empty and is
            // refused too.
            if (!seconds || *seconds < 5 || *seconds > 24 * 3600)
                throw ConfigError(where +
                                  "idle_timeout_seconds must be a whole number of seconds from 5 "
                                  "to 86400");
            config.idleTimeout = std::chrono::seconds(*seconds);
            continue;
        }
        if (name == "idle_timeout_minutes") {
            const auto minutes = node.value<std::int64_t>();
            if (!minutes || *minutes < 1 || *minutes > 24 * 60)
                throw ConfigError(where +
                                  "idle_timeout_minutes must be a whole number of "
                                  "minutes from 1 to 1440");
            config.idleTimeout = std::chrono::minutes(*minutes);
            continue;
        }
        // Read before the name check, but checked after it, so an unknown key is reported by its
        // name rather than by its type.
        const auto text = node.value<std::string>();
        if (name != "listen" && name != "database" && name != "tls_certificate" &&
            name != "tls_key" && name != "profiles" && name != "reasons")
            throw ConfigError(where + "'" + EscapedName(name) +
                              "' is not a setting of halvik-web (listen, database, "
                              "tls_certificate, tls_key, idle_timeout_minutes, profiles, reasons, "
                              "idle_timeout_seconds)");
        // A missing value (not a string) and an empty string are refused alike.
        if (!text || text->empty())
            throw ConfigError(where + name + " must be a text in quotes");
        // Errors thrown inside, such as from ParsedConninfo, carry no file position, so they are
        // rethrown with the file and line in front.
        try {
            if (name == "listen") {
                listen = *text;
            } else if (name == "database") {
                config.database = *text;
                haveDatabase = true;
                // Only a non-empty user or password is refused; an empty one is harmless because
                // PersonalConninfo drops both anyway.
                const OptionList options = ParsedConninfo(*text);
                for (const PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
                    const std::string keyword = o->keyword;
                    if ((keyword == "user" || keyword == "password") && o->val != nullptr &&
                        *o->val != '\0')
                        throw ConfigError(
                            "the database names a " + keyword +
                            ": each person signs in with their own role and password, "
                            "which are never kept in a file");
                }
            } else if (name == "tls_certificate") {
                config.tlsCertificate = fs::path(*text);
            } else if (name == "tls_key") {
                config.tlsKey = fs::path(*text);
            } else if (name == "profiles") {
                config.profiles = fs::path(*text);
            } else {
                config.reasons = fs::path(*text);
            }
        } catch (const ConfigError& e) {
            throw ConfigError(where + e.what());
        }
    }
    if (!haveDatabase)
        throw ConfigError(shown +
                          ": the database setting is missing (a libpq connection "
                          "string without user or password, e.g. \"dbname=halvik\")");
    // Either both TLS paths are given or neither is.
    if (config.tlsCertificate.has_value() != config.tlsKey.has_value())
        throw ConfigError(shown + ": tls_certificate and tls_key go together");

    // "address:port" or "[v6address]:port".
    std::string address, port;
    // Bracketed IPv6 form: for "[::1]:8443", close is 4, so the address is "::1" and the port is
    // "8443".
    if (!listen.empty() && listen.front() == '[') {
        const std::size_t close = listen.find("]:");
        if (close == std::string::npos)
            throw ConfigError(shown + ": listen must be \"ADDRESS:PORT\" or \"[V6ADDRESS]:PORT\"");
        address = listen.substr(1, close - 1);
        port = listen.substr(close + 2);
        config.ipv6 = true;
    } else {
        // Splits at the last colon. An unbracketed IPv6 address such as "::1:80" yields "::1",
        // which then fails the IPv4 parse below.
        const std::size_t colon = listen.rfind(':');
        if (colon == std::string::npos)
            throw ConfigError(shown + ": listen must be \"ADDRESS:PORT\" or \"[V6ADDRESS]:PORT\"");
        address = listen.substr(0, colon);
        port = listen.substr(colon + 1);
    }
    // The buffer is sized for IPv6 so it holds either family. The parsed bytes serve only to
    // validate the address and are not kept.
    unsigned char probe[sizeof(in6_addr)];
    if (::inet_pton(config.ipv6 ? AF_INET6 : AF_INET, address.c_str(), probe) != 1)
        throw ConfigError(shown + ": listen: '" + EscapedName(address) + "' is not an IP address");
    unsigned value = 0;
    // The whole port must be digits: "", "+80" and "80x" fail, and values above 65535 are refused
    // before the narrowing cast.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value > 65535)
        throw ConfigError(shown + ": listen: '" + EscapedName(port) +
                          "' is not a port from 0 to 65535");
    config.address = address;
    config.port = static_cast<std::uint16_t>(value);
    // Without TLS, only a loopback address may be used; tls() is taken from the certificate and
    // key settings checked above.
    if (!config.tls() && !IsLoopback(config.address, config.ipv6))
        throw ConfigError(shown +
                          ": plain HTTP is served on a loopback address only (behind a "
                          "reverse proxy); give tls_certificate and tls_key to listen "
                          "on " +
                          EscapedName(address));
    return config;
}

}  // namespace halvik::web

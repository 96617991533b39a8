// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sitestore/PgConnection.h"

namespace halvik::web {

// A signed-in person: their own database connection (opened with their role and password, which
// are not kept), the random token their cookie carries and the token every form of theirs must
// send back. One request at a time uses the connection (`mutex`).
struct Session {
    std::string token;  // the cookie's value
    std::string csrf;   // the forms' hidden field
    std::string role;   // the database role signed in
    std::chrono::steady_clock::time_point lastUsed;
    std::mutex mutex;
    std::unique_ptr<PgConnection> connection;
};

// 32 bytes from the kernel's random source (getrandom), as 64 hex digits. Throws
// std::runtime_error when the kernel gives none.
std::string RandomToken();

// True when `a` and `b` are the same text, in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// The signed-in sessions, by token. A session unused for longer than the idle timeout is gone:
// Find no longer gives it and its connection is closed.
class SessionStore {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit SessionStore(
        std::chrono::seconds idleTimeout, std::size_t maxSessions = 1000,
        Clock clock = [] { return std::chrono::steady_clock::now(); });

    // A new session for `role` over `connection`. When the store is full the session idle the
    // longest is dropped first.
    std::shared_ptr<Session> Create(std::string role, std::unique_ptr<PgConnection> connection);
    // The session with `token`, marked used now; nothing for an unknown or idle-expired token.
    std::shared_ptr<Session> Find(std::string_view token);
    void Remove(std::string_view token);
    // Drops every idle-expired session; how many.
    std::size_t Sweep();
    std::size_t Size() const;
    std::chrono::seconds idleTimeout() const { return idle_; }

  private:
    bool Expired(const Session& session, std::chrono::steady_clock::time_point now) const;

    std::chrono::seconds idle_;
    std::size_t max_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
};

}  // namespace halvik::web

// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/Sessions.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace halvik::web {

// Fills 32 bytes from getrandom, then writes each byte as two lowercase hex digits, high half
// first, so a token is always 64 characters; a byte 0xa7 adds "a7".
std::string RandomToken() {
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so the loop asks again for the rest until
    // all 32 are filled.
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            // A call cut short by a signal is repeated; any other failure ends the token with an
            // exception.
            if (errno == EINTR)
                continue;
            throw std::runtime_error("the kernel's random source gives nothing");
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// Each byte pair is XORed and ORed into one value, and the loop never stops early, so the time
// depends only on the length; the result is true only when that value stays 0.
bool SameSecret(std::string_view a, std::string_view b) {
    // The lengths of tokens are no secret; their contents are.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// A limit of 0 is taken as 1, so Create always has room for the session it adds.
SessionStore::SessionStore(std::chrono::seconds idleTimeout, std::size_t maxSessions, Clock clock)
    : idle_(idleTimeout), max_(maxSessions == 0 ? 1 : maxSessions), clock_(std::move(clock)) {}

bool SessionStore::Expired(const Session& session,
                           std::chrono::steady_clock::time_point now) const {
    // Strictly longer: with a 900 s timeout, a session last used exactly 900 s ago is still live.
    return now - session.lastUsed > idle_;
}

std::shared_ptr<Session> SessionStore::Create(std::string role,
                                              std::unique_ptr<PgConnection> connection) {
    auto session = std::make_shared<Session>();
    session->token = RandomToken();
    session->csrf = RandomToken();
    session->role = std::move(role);
    session->connection = std::move(connection);
    const auto now = clock_();
    session->lastUsed = now;
    std::lock_guard lock(mutex_);
    // Expired sessions go first, so a store full of stale sessions makes room without dropping a
    // live one.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = Expired(*it->second, now) ? sessions_.erase(it) : std::next(it);
    // When the store is still full, the entry with the oldest lastUsed is erased, the first in
    // token order on a tie; one removal per insert keeps the count at max_ or below.
    if (sessions_.size() >= max_) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second->lastUsed < oldest->second->lastUsed)
                oldest = it;
        sessions_.erase(oldest);
    }
    sessions_.emplace(session->token, session);
    return session;
}

std::shared_ptr<Session> SessionStore::Find(std::string_view token) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end())
        return nullptr;
    // An expired session found here is erased at once, so an expired token is refused the same as
    // an unknown one.
    if (Expired(*it->second, now)) {
        sessions_.erase(it);
        return nullptr;
    }
    // Each successful lookup moves lastUsed forward, so the idle timeout counts from the last
    // request, not from sign-in.
    it->second->lastUsed = now;
    return it->second;
}

// An unknown token is ignored. Erasing drops only the store's reference; a caller still holding
// the shared_ptr keeps the session until it lets go.
void SessionStore::Remove(std::string_view token) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(token);
    if (it != sessions_.end())
        sessions_.erase(it);
}

std::size_t SessionStore::Sweep() {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    std::size_t dropped = 0;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (Expired(*it->second, now)) {
            it = sessions_.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

std::size_t SessionStore::Size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

}  // namespace halvik::web

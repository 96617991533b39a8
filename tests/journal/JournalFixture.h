// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "journal/Journal.h"
#include "journal/ReviewState.h"

namespace halvik::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        // mkdtemp fills in the six X characters of the pattern in place, so the string's writable
        // buffer is passed and then kept as the folder's path.
        std::string pattern = (fs::temp_directory_path() / "halvik-journal-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing when removal fails.
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Sixty-four characters, the length of a SHA-256 digest in hex, used as two different record
// digests.
inline const std::string kRecordA(64, 'a');
inline const std::string kRecordB(64, 'b');

inline Signer TestSigner() {
    return {"ana", "Ana Berg", "qa-pc", "0.1"};
}

// A clock that starts at 2026-01-15 10:00:00 UTC and moves a second per call.
inline std::function<std::chrono::sys_seconds()> TestClock() {
    // Shared so every copy of the returned function advances the same time; the first call returns
    // 10:00:01 because the step happens before the value is read.
    auto t = std::make_shared<std::chrono::sys_seconds>(
        std::chrono::sys_days(std::chrono::year(2026) / 1 / 15) + std::chrono::hours(10));
    return [t] { return *t += std::chrono::seconds(1); };
}

inline NewEntry TestSignOff(const std::string& comment) {
    return SignOffEntry("reviewed", comment, false);
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
    // The stream is a temporary, so it is closed before the function returns and a following
    // ReadText sees the whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace halvik::testing

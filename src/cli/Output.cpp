// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Output.h"

#include "fileio/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace halvik::cli {

void Problem(const std::string& message) {
    // Messages quote names and texts the user or a file gave; whatever a caller let through,
    // a message stays of bounded length and cannot steer the terminal (its own line breaks,
    // as in a list of cards, are kept).
    constexpr std::size_t kMostBytes = 4000;
    std::string line;
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            line += escape;
        } else {
            line += c;
        }
    }
    if (line.size() > kMostBytes) {
        std::size_t cut = kMostBytes;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
        line += "\u2026";
    }
    std::fprintf(stderr, "halvik-cli: %s\n", line.c_str());
}

void GuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

namespace {
// Set once a lost standard output was thrown as an error: whoever catches it says so, and the
// exit check does not say it again.
bool lostStdoutThrown = false;
}  // namespace

int CheckedExit(int status) {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return status;
    if (!lostStdoutThrown)
        Problem(std::string("standard output could not be written") +
                (errno != 0 ? ": " + SystemReason(errno) : std::string()));
    return 2;
}

void WriteStdout(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        lostStdoutThrown = true;
        throw std::runtime_error("standard output could not be written: " + SystemReason(errno));
    }
}

}  // namespace halvik::cli

// SPDX-License-Identifier: GPL-3.0-or-later
#include "fileio/PublishFile.h"

#include "fileio/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>  // renameat2
#include <random>
#include <string>

namespace halvik {

namespace {

namespace fs = std::filesystem;

std::string UniqueTag() {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(salt) + "-" +
           std::to_string(counter.fetch_add(1));
}

[[noreturn]] void Fail(const fs::path& path, int error) {
    throw OutputFileError(path.string(), SystemReason(error));
}

// Writes all of `text` to `fd`, syncs and closes it; the error number, or 0.
int WriteAndClose(int fd, std::string_view text) {
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);  // some file systems cannot sync a folder; the file is in place anyway
        ::close(fd);
    }
}

// The last resort for a file system without rename flags or hard links: an exclusive create
// picks one winner, but the bytes appear under the name while they are written.
bool CreateExclusive(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return false;
        Fail(path, errno);
    }
    if (const int error = WriteAndClose(fd, text); error != 0) {
        ::unlink(path.c_str());
        Fail(path, error);
    }
    return true;
}

}  // namespace

bool PublishNewFile(const fs::path& path, std::string_view text) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / ("." + path.filename().string() + "." + UniqueTag() + ".tmp");
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            Fail(path, errno);
    }
    if (const int error = WriteAndClose(fd, text); error != 0) {
        ::unlink(temporary.c_str());
        Fail(path, error);
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        SyncFolder(folder);
        return true;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // No RENAME_NOREPLACE here: link() never replaces either.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            SyncFolder(folder);
            return true;
        }
        error = errno;
        if (error == EPERM || error == EOPNOTSUPP) {
            ::unlink(temporary.c_str());
            const bool created = CreateExclusive(path, text);
            if (created)
                SyncFolder(folder);
            return created;
        }
    }
    ::unlink(temporary.c_str());
    if (error == EEXIST)
        return false;
    Fail(path, error);
}

}  // namespace halvik

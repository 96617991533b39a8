// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PdfStreams.h"

#include "fileio/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halvik {

// ---- TPdfByteBuffer -------------------------------------------------------------------------

TPdfByteBuffer::TPdfByteBuffer(const TPdfByteBuffer& other) {
    // An empty source leaves the copy with no allocation, because Append returns early on zero
    // bytes.
    Append(other.FData, other.FSize);
}

TPdfByteBuffer::TPdfByteBuffer(TPdfByteBuffer&& other) noexcept
    : FData(other.FData), FSize(other.FSize), FCapacity(other.FCapacity) {
    // The source is left empty and owning nothing, so its destructor frees a null pointer and it
    // can still be used as an empty buffer.
    other.FData = nullptr;
    other.FSize = other.FCapacity = 0;
}

TPdfByteBuffer& TPdfByteBuffer::operator=(const TPdfByteBuffer& other) {
    if (this != &other) {
        // Only the size is reset, so the existing allocation is reused and grows only if the other
        // buffer is larger than this capacity.
        FSize = 0;
        Append(other.FData, other.FSize);
    }
    return *this;
}

TPdfByteBuffer& TPdfByteBuffer::operator=(TPdfByteBuffer&& other) noexcept {
    if (this != &other) {
        // The self check above keeps a self-move from freeing the block it would then keep.
        std::free(FData);
        FData = other.FData;
        FSize = other.FSize;
        FCapacity = other.FCapacity;
        other.FData = nullptr;
        other.FSize = other.FCapacity = 0;
    }
    return *this;
}

TPdfByteBuffer::~TPdfByteBuffer() {
    std::free(FData);
}

void TPdfByteBuffer::Reserve(std::size_t capacity) {
    if (capacity <= FCapacity)
        return;
    // realloc keeps the old contents; on failure the old block is still owned and unchanged, so
    // the throw leaves the buffer intact.
    void* grown = std::realloc(FData, capacity);
    if (grown == nullptr)
        throw std::bad_alloc();
    FData = static_cast<std::uint8_t*>(grown);
    FCapacity = capacity;
}

void TPdfByteBuffer::Grow(std::size_t minimum) {
    // Capacity starts at 256 and then grows by half, e.g. 256, 384, 576, so many small appends
    // stay cheap; a larger request is taken as it is.
    std::size_t capacity = FCapacity < 256 ? 256 : FCapacity + FCapacity / 2;
    if (capacity < minimum)
        capacity = minimum;
    Reserve(capacity);
}

void TPdfByteBuffer::Resize(std::size_t size) {
    // Shrinking only lowers the size, keeping capacity and bytes.
    if (size > FCapacity)
        Reserve(size);
    FSize = size;
}

std::uint8_t* TPdfByteBuffer::Extend(std::size_t count) {
    // Written as a subtraction because the size never exceeds the capacity, so it cannot wrap the
    // way the sum could.
    if (count > FCapacity - FSize)
        Grow(FSize + count);
    // The pointer is taken after any growth because realloc may move the block; it stays valid
    // only until the next growth.
    std::uint8_t* start = FData + FSize;
    FSize += count;
    return start;
}

void TPdfByteBuffer::Append(const void* data, std::size_t count) {
    if (count == 0)
        return;
    // The zero check above matters: an empty buffer's data pointer is null, and memcpy must not
    // get null even for zero bytes.
    std::memcpy(Extend(count), data, count);
}

void TPdfByteBuffer::AppendSource(const TPdfStreamSource& source) {
    const std::size_t rows = source.RowCount();
    if (rows == 0 || source.RowSize() == 0)
        return;
    // All rows are made in one call straight into the new space of RowCount times RowSize bytes.
    source.ProduceRows(0, rows, Extend(source.Size()));
}

// ---- output streams ---------------------------------------------------------------------------

void TPdfOutputStream::WriteSource(const TPdfStreamSource& source) {
    const std::size_t rows = source.RowCount();
    const std::size_t rowSize = source.RowSize();
    if (rows == 0 || rowSize == 0)
        return;
    // Chunks hold at most 64 KiB: 1000-byte rows go 65 at a time (65000 bytes); a row of 64 KiB or
    // more goes alone.
    const std::size_t perChunk = rowSize >= 65536 ? 1 : 65536 / rowSize;
    TPdfByteBuffer chunk;
    for (std::size_t first = 0; first < rows; first += perChunk) {
        // The last chunk takes the rest, e.g. 150 rows at 65 per chunk give 65, 65 and 20.
        const std::size_t count = rows - first < perChunk ? rows - first : perChunk;
        // One buffer serves every chunk; it reallocates only when a chunk is larger than any
        // before.
        chunk.Resize(count * rowSize);
        source.ProduceRows(first, count, chunk.Data());
        Write(chunk.Data(), chunk.Size());
    }
}

void TPdfMemoryStream::WriteSource(const TPdfStreamSource& source) {
    // No chunking in memory: all rows go straight to the end of the buffer.
    FBuffer.AppendSource(source);
}

// ---- files ------------------------------------------------------------------------------------

// The message's reason without its final full stop, which the message's own form supplies.
static std::string WithoutStop(std::string reason) {
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    return reason;
}

// In English whatever the locale, like every other message.
static std::string Reason(int error) {
    return WithoutStop(SystemReason(error));
}

EFileCreateError::EFileCreateError(const std::string& fileName, const std::string& reason)
    : std::runtime_error(fileName == "-" ? "standard output could not be written: " + reason
                                         : "Cannot create file \"" + fileName + "\". " + reason),
      FFileName(fileName) {}

namespace {
constexpr std::size_t kFileBufferSize = 64 * 1024;
}

TPdfFileStream::TPdfFileStream(int fd, std::string fileName)
    : FFd(fd), FFileName(std::move(fileName)) {
    // With the whole buffer reserved up front, buffered writes never reallocate.
    FPending.Reserve(kFileBufferSize);
}

TPdfFileStream::~TPdfFileStream() = default;

void TPdfFileStream::WriteAll(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped, and it
        // retries after a signal interruption.
        ssize_t written = ::write(FFd, bytes, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EFileCreateError(FFileName, Reason(errno));
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void TPdfFileStream::Flush() {
    if (FPending.Empty())
        return;
    WriteAll(FPending.Data(), FPending.Size());
    FPending.Clear();
}

void TPdfFileStream::Write(const void* data, std::size_t count) {
    // The position counts bytes accepted, buffered ones included, so cross-reference offsets are
    // right before any flush.
    FPosition += static_cast<std::int64_t>(count);
    // E.g. 60000 bytes buffered plus 10000 more exceed 65536: the buffer is flushed first to keep
    // the order, then the 10000 are buffered; blocks of 64 KiB or more skip the copy.
    if (FPending.Size() + count <= kFileBufferSize) {
        FPending.Append(data, count);
        return;
    }
    Flush();
    if (count >= kFileBufferSize) {
        WriteAll(data, count);
    } else {
        FPending.Append(data, count);
    }
}

void TPdfFileStream::WriteSource(const TPdfStreamSource& source) {
    const std::size_t rows = source.RowCount();
    const std::size_t rowSize = source.RowSize();
    if (rows == 0 || rowSize == 0)
        return;
    // A row longer than the buffer could never fit, so the chunked base version writes it.
    if (rowSize > kFileBufferSize) {
        TPdfOutputStream::WriteSource(source);
        return;
    }
    // Rows are made straight into the file buffer.
    std::size_t first = 0;
    while (first < rows) {
        // Whole rows that fit: (65536 − 200) / 1000 gives 65. With no room, the flush empties the
        // buffer and the retry fits at least one row, which the check above ensures.
        std::size_t room = (kFileBufferSize - FPending.Size()) / rowSize;
        if (room == 0) {
            Flush();
            continue;
        }
        const std::size_t count = rows - first < room ? rows - first : room;
        source.ProduceRows(first, count, FPending.Extend(count * rowSize));
        // Advanced here because these rows bypass Write.
        FPosition += static_cast<std::int64_t>(count * rowSize);
        first += count;
    }
}

void TPdfFileStream::Rewind() {
    // Buffered bytes are dropped, not written.
    FPending.Clear();
    if (FPosition == 0)
        return;  // nothing written yet: a pipe, which cannot seek, is fine
    // Truncating as well as seeking keeps a shorter second save from leaving the old tail behind.
    if (::lseek(FFd, 0, SEEK_SET) < 0 || ::ftruncate(FFd, 0) < 0) {
        throw EFileCreateError(FFileName, Reason(errno));
    }
    FPosition = 0;
}

namespace detail {

ReplacingFile::ReplacingFile(const std::string& fileName) : FFileName(fileName) {
    try {
        // OutputFile errors become EFileCreateError, so callers see one exception type carrying
        // the file name.
        FFile = std::make_unique<OutputFile>(fileName);
    } catch (const OutputFileError& error) {
        throw EFileCreateError(fileName, WithoutStop(error.Reason()));
    }
    // FStream is declared after FFile, so it is destroyed first, before the descriptor it writes
    // to.
    FStream = std::make_unique<TPdfFileStream>(FFile->Descriptor(), fileName);
}

ReplacingFile::~ReplacingFile() = default;  // an uncommitted new file is removed

void ReplacingFile::Commit() {
    // Buffered bytes must reach the descriptor before the file is committed, or the end of the
    // document would be lost.
    FStream->Flush();
    try {
        FFile->Commit();
    } catch (const OutputFileError& error) {
        throw EFileCreateError(FFileName, WithoutStop(error.Reason()));
    }
}

}  // namespace detail
}  // namespace halvik

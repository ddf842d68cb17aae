#include "vell/TornLine.h"

#include "vell/FileDescriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vell {
namespace {

// Up to `size` bytes of the file at `offset`; fewer when the file is shorter.
std::string bytesAt(int descriptor, off_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    ssize_t got;
    do {
        got = ::pread(descriptor, bytes.data(), size, offset);
    } while (got < 0 && errno == EINTR);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool isSameFile(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The file's line end in its own encoding, and the size of its byte-order mark.
struct LineEnd {
    std::string bytes;
    off_t markSize;
    bool utf16;
};

LineEnd lineEndOf(const std::string& start) {
    if (start.compare(0, 2, "\xFF\xFE") == 0) {
        return {std::string("\r\0\n\0", 4), 2, true};
    }
    if (start.compare(0, 2, "\xFE\xFF") == 0) {
        return {std::string("\0\r\0\n", 4), 2, true};
    }
    return {"\r\n", start.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0, false};
}

} // namespace

bool endTornLine(const std::string& path, int appendDescriptor) {
    // Read through a descriptor of its own (the caller's only appends), opened without following
    // a link or waiting on a FIFO, and checked to be the very file the caller appends to.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (reader < 0) {
        return false;
    }
    struct stat readInfo {};
    struct stat appendInfo {};
    bool ended = ::fstat(reader, &readInfo) == 0 && ::fstat(appendDescriptor, &appendInfo) == 0 &&
                 S_ISREG(readInfo.st_mode) && isSameFile(readInfo, appendInfo);
    if (ended) {
        const LineEnd lineEnd = lineEndOf(bytesAt(reader, 0, 3));
        off_t size = readInfo.st_size;
        if (lineEnd.utf16 && size % 2 != 0 && ::ftruncate(appendDescriptor, size - 1) == 0) {
            --size;
        }
        const off_t endSize = static_cast<off_t>(lineEnd.bytes.size());
        const bool lineEnded =
            size <= lineEnd.markSize ||
            (size - lineEnd.markSize >= endSize &&
             bytesAt(reader, size - endSize, lineEnd.bytes.size()) == lineEnd.bytes);
        ended = lineEnded || appendWhole(appendDescriptor, lineEnd.bytes);
    }
    ::close(reader);
    return ended;
}

} // namespace vell

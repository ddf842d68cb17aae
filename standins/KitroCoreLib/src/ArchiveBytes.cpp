/*
 * Gives random-access reads into a seekable stream that holds a zip archive, plus little-endian
 * field decoding. The constructor measures the stream once, and reads past that size fail. Small
 * reads go through a 128 KiB window of cached bytes. Reads larger than the window go straight to
 * the stream. findFirstOf scans forward in overlapping chunks through read, so its chunks are
 * served from the window.
 */
#include "ArchiveBytes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kitro_core {
namespace {

// Larger than the largest read a walk makes (an extra field or a scanned chunk).
constexpr std::size_t kWindowBytes = 128 * 1024;

uint64_t littleEndian(const char* bytes, int count) {
    uint64_t value = 0;
    // Assembles from the last byte down. For example, bytes 0x34 0x12 give 0x1234.
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

} // namespace

uint16_t littleEndian16(const char* bytes) {
    return static_cast<uint16_t>(littleEndian(bytes, 2));
}
uint32_t littleEndian32(const char* bytes) {
    return static_cast<uint32_t>(littleEndian(bytes, 4));
}
uint64_t littleEndian64(const char* bytes) {
    return littleEndian(bytes, 8);
}

ArchiveBytes::ArchiveBytes(std::istream& in) : in_(in), window_(kWindowBytes) {
    // A state flag left over from earlier use would make the seek fail. A stream that cannot seek
    // reports -1 and is marked unmeasured with size 0, so every non-empty read fails.
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    measured_ = end >= 0;
    size_ = measured_ ? static_cast<uint64_t>(end) : 0;
}

bool ArchiveBytes::read(uint64_t offset, char* out, std::size_t count) {
    // This form avoids computing offset + count, which could overflow.
    if (offset > size_ || count > size_ - offset) {
        return false;
    }
    if (count > window_.size()) {
        return readFromStream(offset, out, count) == count;
    }
    // windowBytes_ starts at 0, so the first read always fills the window.
    if (offset < windowAt_ || offset + count > windowAt_ + windowBytes_) {
        windowAt_ = offset;
        windowBytes_ = readFromStream(offset, window_.data(), window_.size());
        // Fewer bytes than the measured size promised means the stream ended early.
        if (windowBytes_ < count) {
            return false;
        }
    }
    std::copy_n(window_.data() + (offset - windowAt_), count, out);
    return true;
}

std::size_t ArchiveBytes::readFromStream(uint64_t offset, char* out, std::size_t count) {
    // Clears eof or fail from the previous read, which would otherwise block the seek.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(out, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in_.gcount());
}

std::optional<uint64_t> ArchiveBytes::find(uint64_t from, std::string_view pattern) {
    return findFirstOf(from, {pattern});
}

std::optional<uint64_t>
ArchiveBytes::findFirstOf(uint64_t from, std::initializer_list<std::string_view> patterns) {
    std::size_t longest = 0;
    std::string firstBytes;
    for (std::string_view pattern : patterns) {
        longest = std::max(longest, pattern.size());
        firstBytes += pattern.substr(0, 1);
    }
    constexpr std::size_t kChunkBytes = 64 * 1024;
    // Each chunk holds kChunkBytes plus the longest pattern's length, but the position advances
    // only kChunkBytes. A match is accepted only at offsets below kChunkBytes, so each start is
    // tested once. A 4-byte match starting at 65534 is still read in full from the first chunk.
    std::vector<char> chunk(kChunkBytes + longest);
    // Each read repeats the last bytes of the one before, so a pattern across two reads is seen.
    for (uint64_t at = from; at < size_; at += kChunkBytes) {
        const auto count = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), size_ - at));
        if (!read(at, chunk.data(), count)) {
            return std::nullopt;
        }
        const std::string_view text(chunk.data(), count);
        for (std::size_t offset = text.find_first_of(firstBytes);
             offset < std::min(count, kChunkBytes);
             offset = text.find_first_of(firstBytes, offset + 1)) {
            for (std::string_view pattern : patterns) {
                // Near the archive's end, a pattern longer than the remaining text compares
                // unequal.
                if (text.compare(offset, pattern.size(), pattern) == 0) {
                    return at + offset;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace kitro_core

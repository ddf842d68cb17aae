// Reads at given offsets from a stream that holds a zip archive, and the archive's little-endian
// fields; used to follow the archive's records without the archive library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

namespace kitro_core {

class ArchiveBytes {
public:
    // Measures the stream; reads start at its first byte.
    explicit ArchiveBytes(std::istream& in);

    // False for a stream that cannot seek, such as a pipe: nothing of it can be read here.
    bool measured() const { return measured_; }
    uint64_t size() const { return size_; }

    // Fills `out` with the `count` bytes at `offset`; false when the stream ends before.
    bool read(uint64_t offset, char* out, std::size_t count);

    // The offset of the first `pattern` at or after `from`, if any.
    std::optional<uint64_t> find(uint64_t from, std::string_view pattern);

    // The offset of the first of the 4-byte `patterns` at or after `from`, if any.
    std::optional<uint64_t> findFirstOf(uint64_t from,
                                        std::initializer_list<std::string_view> patterns);

private:
    // Reads at most `count` bytes at `offset` from the stream itself; gives how many it read.
    std::size_t readFromStream(uint64_t offset, char* out, std::size_t count);

    std::istream& in_;
    bool measured_ = false;
    uint64_t size_ = 0;
    // The bytes last read from the stream, so that records next to each other cost one read.
    std::vector<char> window_;
    uint64_t windowAt_ = 0;
    std::size_t windowBytes_ = 0;
};

uint16_t littleEndian16(const char* bytes);
uint32_t littleEndian32(const char* bytes);
uint64_t littleEndian64(const char* bytes);

} // namespace kitro_core

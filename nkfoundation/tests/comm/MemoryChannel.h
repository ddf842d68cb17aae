// A channel over bytes in memory for tests: reads come from a given input (at most
// `maxRead` bytes per read, to exercise partial reads), writes and their sizes are recorded.
#pragma once

#include "nkfoundation/io/Channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace nkfoundation::testing {

class MemoryChannel final : public io::INKChannel {
public:
    explicit MemoryChannel(std::vector<uint8_t> input = {}, int32_t maxRead = INT32_MAX)
        : input_(std::move(input)), maxRead_(maxRead) {}

    int32_t Read(void* buffer, int32_t count) override {
        readSizes.push_back(count);
        const auto n =
            std::min<std::size_t>({static_cast<std::size_t>(count),
                                   static_cast<std::size_t>(maxRead_), input_.size() - position_});
        if (n > 0) { // an empty input has no bytes to copy from, not even a pointer
            std::memcpy(buffer, input_.data() + position_, n);
        }
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        output.insert(output.end(), bytes, bytes + count);
        writeSizes.push_back(count);
        return count;
    }
    void Flush() override { ++flushes; }
    void Close() override { closed = true; }
    intptr_t Handle() const override { return -1; }

    std::vector<uint8_t> output;
    std::vector<int32_t> writeSizes;
    std::vector<int32_t> readSizes;
    int flushes = 0;
    bool closed = false;

private:
    std::vector<uint8_t> input_;
    std::size_t position_ = 0;
    int32_t maxRead_;
};

} // namespace nkfoundation::testing

#include "ProductNameBuffers.h"

#include <cstring>

ProductNameBuffers::ProductNameBuffers(int32_t count)
    : buffers_(count > 0 ? static_cast<std::size_t>(count) : 0) {
    for (auto& buffer : buffers_) {
        buffer.fill('\0');
        pointers_.push_back(buffer.data());
    }
}

std::string ProductNameBuffers::text(int32_t index) const {
    const auto& buffer = buffers_[static_cast<std::size_t>(index)];
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

// The zeroed 64-byte buffers into which the core library writes product display names and
// product names, with the pointer array its list functions take.
#pragma once

#include <KitroCoreLib/KitroCoreLib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ProductNameBuffers {
public:
    // A negative count gives no buffers.
    explicit ProductNameBuffers(int32_t count);

    int32_t count() const { return static_cast<int32_t>(buffers_.size()); }
    char** pointers() { return pointers_.data(); }
    char* at(int32_t index) { return buffers_[static_cast<std::size_t>(index)].data(); }
    // The text of one buffer; never reads past the buffer, terminated or not.
    std::string text(int32_t index) const;

private:
    std::vector<std::array<char, KITRO_PRODUCT_NAME_SIZE>> buffers_;
    std::vector<char*> pointers_;
};

// The zeroed 64-byte buffers into which the core library writes product display names and
// product names, with the pointer array its list functions take.
#pragma once

#include "KitroStatus.h"

#include <KitroCoreLib/KitroCoreLib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class ProductNameBuffers {
public:
    // A negative count gives no buffers.
    explicit ProductNameBuffers(int32_t count);
    // The pointer array points into the buffers, so a copy would point into the original's.
    ProductNameBuffers(const ProductNameBuffers&) = delete;
    ProductNameBuffers& operator=(const ProductNameBuffers&) = delete;
    ProductNameBuffers(ProductNameBuffers&&) = default;
    ProductNameBuffers& operator=(ProductNameBuffers&&) = default;

    int32_t count() const { return static_cast<int32_t>(buffers_.size()); }
    char** pointers() { return pointers_.data(); }
    char* at(int32_t index) { return buffers_[static_cast<std::size_t>(index)].data(); }
    // The text of one buffer; never reads past the buffer, terminated or not.
    std::string text(int32_t index) const;

private:
    std::vector<std::array<char, KITRO_PRODUCT_NAME_SIZE>> buffers_;
    std::vector<char*> pointers_;
};

// The display names of every product. `status` is the core library's answer to the last call
// made; when a call fails, `countFailure` or `listFailure` (for the step that failed) is printed
// with it and no names are given.
ProductNameBuffers allProductDisplayNames(KitroStatus& status, const char* countFailure,
                                          const char* listFailure);

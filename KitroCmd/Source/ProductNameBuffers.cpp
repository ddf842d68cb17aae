/*
 * Allocates zeroed fixed-size name buffers with a matching pointer array, and fills them with
 * every product's display name by asking the core library for the count, then the list.
 */
#include "ProductNameBuffers.h"

#include "ConsoleFormat.h"
#include "CoreLibBounds.h"
#include "KitroCoreCalls.h"

#include <cstring>

ProductNameBuffers::ProductNameBuffers(int32_t count)
    : buffers_(count > 0 ? static_cast<std::size_t>(count) : 0) {
    for (auto& buffer : buffers_) {
        buffer.fill('\0');
        // The pointers stay valid when the object is moved, because moving the vector keeps its
        // heap elements in place; no buffer is added after construction.
        pointers_.push_back(buffer.data());
    }
}

std::string ProductNameBuffers::text(int32_t index) const {
    const auto& buffer = buffers_[static_cast<std::size_t>(index)];
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

ProductNameBuffers allProductDisplayNames(KitroStatus& status, const char* countFailure,
                                          const char* listFailure) {
    int32_t count = 0;
    status = kitroCore().KitroGetCountOfProduct(&count);
    status = boundedCountStatus(status, count);
    if (status < 0) {
        printFailureLine(countFailure, status);
        return ProductNameBuffers(0);
    }
    ProductNameBuffers products(count);
    status = kitroCore().KitroGetProductsList(products.count(), products.pointers());
    if (status < 0) {
        printFailureLine(listFailure, status);
        return ProductNameBuffers(0);
    }
    return products;
}

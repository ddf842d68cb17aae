/*
 * Reads one text from the core library in two calls: a size query with a null buffer, then a
 * filling call into a zeroed buffer sized from that answer.
 */
#include "ExtensionTexts.h"

#include "CoreLibBounds.h"

#include <vector>

ExtensionText readExtensionText(const ExtensionTextGetter& getter, int32_t handle,
                                uint32_t querySize, uint32_t spareBytes) {
    ExtensionText result;
    uint32_t size = 0;
    result.status = getter(handle, querySize, nullptr, &size);
    if (result.status >= 0 && size > kMaxReportedTextSize) {
        result.status = KITRO_E_INVALID_ARGUMENT;
    }
    if (result.status < 0) {
        return result;
    }
    // The last byte stays zero when the library writes no more than the size it is passed, so the
    // text read back always ends inside the buffer.
    std::vector<char> buffer(static_cast<std::size_t>(size) + spareBytes + 1, '\0');
    result.status = getter(handle, size, buffer.data(), &size);
    if (result.status >= 0) {
        result.text = buffer.data();
    }
    return result;
}

// Fuzzes the UTF-8 decoder that reads peer paths: whatever the bytes, decoding stays inside
// its buffers, measuring agrees with writing, a full buffer stops it cleanly, and text that
// decoded without replacement characters encodes back to exactly the bytes it came from.
#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/util/INKEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using nkfoundation::util::UTF8Encoding;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool NeedsNoReplacement(const std::vector<char16_t>& units) {
    for (char16_t unit : units) {
        if (unit == 0xFFFD || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* utf8 = UTF8Encoding();
    const std::size_t measured = utf8->DecodedLength(data, size);
    std::vector<char16_t> units(measured + 1);
    std::size_t written = 0;
    const std::size_t consumed = utf8->Decode(data, size, units.data(), measured, &written);
    Require(consumed <= size && written == measured);
    units.resize(written);

    // A buffer one unit short stops before the last code point, never inside it.
    if (written > 0) {
        std::vector<char16_t> shorter(written); // never empty: a null buffer only measures
        std::size_t shortWritten = 0;
        const std::size_t shortConsumed =
            utf8->Decode(data, size, shorter.data(), written - 1, &shortWritten);
        Require(shortConsumed < consumed && shortWritten < written);
        Require(std::memcmp(shorter.data(), units.data(), shortWritten * 2) == 0);
    }

    if (NeedsNoReplacement(units)) {
        std::vector<uint8_t> encoded(utf8->MaxEncodedLength(units.size()) + 1);
        std::size_t bytes = 0;
        utf8->Encode(units.data(), units.size(), 0, encoded.data(), encoded.size(), &bytes);
        Require(bytes == consumed && std::memcmp(encoded.data(), data, bytes) == 0);
    }

    // The string maker agrees: it succeeds exactly when every byte was consumed.
    if (size <= INT32_MAX) {
        nkfoundation::base::AutoReleaseScope pool;
        try {
            auto string =
                nkfoundation::data::CreateStringFromEncoded(data, static_cast<int32_t>(size), utf8);
            Require(consumed == size && static_cast<std::size_t>(string->Length()) == written);
        } catch (const nkfoundation::base::NKIllegalArgument&) {
            Require(consumed != size);
        }
    }
    return 0;
}

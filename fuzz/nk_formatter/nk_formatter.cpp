// Fuzzes the formatter with arbitrary formats over a few fixed argument lists: a format
// either formats or raises NKIllegalArgument, and never reads past its terminator or past
// its arguments.
#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Format.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/UTF16Builder.h"
#include "nkfoundation/impl/UTF8Builder.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using namespace nkfoundation;

// Widths and precisions of five digits and more only make huge outputs, not new paths.
bool HasLongNumber(const std::string& format) {
    int digits = 0;
    for (char c : format) {
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits >= 5) {
            return true;
        }
    }
    return false;
}

template <class Builder, class... A>
void FormatWith(const char* format, const A&... args) {
    Builder builder;
    try {
        data::AppendFormat(builder, format, args...);
    } catch (const base::NKIllegalArgument&) {
    }
}

template <class Builder>
void FormatAll(const char* format, uint8_t choice) {
    static const std::runtime_error kStandard("standard");
    switch (choice % 4) {
    case 0:
        FormatWith<Builder>(format, 42, "text", u"wide", data::MakeLiteral("literal"), 3.5);
        break;
    case 1:
        FormatWith<Builder>(format, int64_t{-1}, 'c', nullptr, kStandard, 0u, -7);
        break;
    case 2:
        FormatWith<Builder>(format, static_cast<const char*>(nullptr), 1.0e300, uint64_t{1} << 40,
                            static_cast<const void*>(format));
        break;
    default:
        FormatWith<Builder>(format);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string format(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (HasLongNumber(format)) {
        return 0;
    }
    base::AutoReleaseScope pool;
    FormatAll<impl::UTF16BuilderT<255>>(format.c_str(), data[0]);
    FormatAll<impl::UTF8BuilderT<1023>>(format.c_str(), data[0]);
    return 0;
}

// The four bytes that start each zip record the package reader follows.
#pragma once

#include <string_view>

namespace kitro_core::zip_signature {

constexpr std::string_view kLocalHeader("PK\x03\x04", 4);
constexpr std::string_view kCentralHeader("PK\x01\x02", 4);
constexpr std::string_view kEndRecord("PK\x05\x06", 4);
constexpr std::string_view kZip64EndRecord("PK\x06\x06", 4);
constexpr std::string_view kDataDescriptor("PK\x07\x08", 4);

} // namespace kitro_core::zip_signature

/*
 * Feeds arbitrary bytes, zero bytes included, to the Selvra reply parser and to the user id
 * extraction, discarding both results.
 */
#include "SelvraConnect.h"
#include "SelvraSession.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SelvraReplyValues values;
    parseSelvraReply(text, values);
    SelvraConnect::extractUserId(text);
    return 0;
}

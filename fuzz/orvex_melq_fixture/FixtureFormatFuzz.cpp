// Fuzz entry for the fixture-file parser of the installed-products store.
#include "orvex_melq_store/FixtureFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

using orvex_melq::FixtureError;
using orvex_melq::FixtureRecord;

namespace {

// Records count as the same when kind, domain and fields all match; nothing else of a record is
// compared.
bool sameRecord(const FixtureRecord& a, const FixtureRecord& b) {
    return a.kind == b.kind && a.domain == b.domain && a.fields == b.fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        // Each record read from the input is formatted alone and parsed back; anything but exactly
        // one equal record aborts. A FixtureError thrown while parsing that formatted line is also
        // caught below as refused input.
        for (const FixtureRecord& record : orvex_melq::parseFixture(in)) {
            std::istringstream line(orvex_melq::formatRecord(record));
            const auto again = orvex_melq::parseFixture(line);
            if (again.size() != 1 || !sameRecord(again.front(), record))
                std::abort();
        }
    } catch (const FixtureError&) {
        // Refused input is a valid outcome.
    }
    return 0;
}

// The store's text fixture format: one tab-separated record a line, read by import and written
// by dump, so that a dump imports back into an equal store.
//
//   pcd            <domain> <subdomain> <key> <value>
//   pcd-subdomain  <domain> <subdomain>              (a subdomain, possibly without keys)
//   melq-payload   <payload>                         (a payload, possibly without keys)
//   melq-member    <collection> <payload>
//   melq           <payload> <key> <value>
//   launch-path    <product code> <path>
//
// Fields are taken as they stand (a backslash is an ordinary character); the last field runs to
// the end of the line and may hold tabs. Empty lines and lines starting with '#' are skipped; a
// carriage return before the line end is dropped. Names (subdomains, keys, collections,
// payloads, product codes) are not empty and hold no tab or line break; values hold no line
// break.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex_melq {

enum class RecordKind { PcdValue, PcdSubdomain, MelqPayload, MelqMember, MelqValue, LaunchPath };

struct FixtureRecord {
    RecordKind kind;
    int domain = 0;                  // PCD records only
    std::vector<std::string> fields; // the fields after the kind (and the domain), in order
};

// A record that the format cannot hold, or a line that is not a record.
class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A domain number as the format writes it (decimal, 32-bit); throws FixtureError otherwise.
int parseDomain(const std::string& text);

// Reads every record; throws FixtureError naming the line of the first bad one.
std::vector<FixtureRecord> parseFixture(std::istream& in);

// Throws FixtureError when a record's fields cannot be written in the format.
void checkRecord(const FixtureRecord& record);

// One record as a line, without its line end; checked first.
std::string formatRecord(const FixtureRecord& record);

} // namespace orvex_melq

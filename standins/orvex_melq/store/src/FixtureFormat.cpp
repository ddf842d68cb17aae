/*
 * Reads and writes the tab-separated fixture format: one record per line, a kind name, a domain
 * for the PCD kinds, then the kind's fields. The kLayouts table drives both directions.
 * parseFixture reads lines, skips blanks and comments, and hands each line to parseLine, which
 * finds the layout by name, splits the fields, reads the domain and runs checkRecord. formatRecord
 * runs the same checkRecord before joining the fields, so a record that passes it can always be
 * written and read back.
 */
#include "orvex_melq_store/FixtureFormat.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orvex_melq {

namespace {

// fieldCount does not include the domain; only the last field may be a value.
struct KindLayout {
    RecordKind kind;
    const char* name;
    bool hasDomain;
    size_t fieldCount;
    bool lastIsValue; // the last field is a value (may hold tabs and be empty), not a name
};

// A pcd record has a domain and three fields, subdomain, key and value, so it is written as pcd,
// 1, /a, k and v joined by tabs.
constexpr KindLayout kLayouts[] = {
    {RecordKind::PcdValue, "pcd", true, 3, true},
    {RecordKind::PcdSubdomain, "pcd-subdomain", true, 1, false},
    {RecordKind::MelqPayload, "melq-payload", false, 1, false},
    {RecordKind::MelqMember, "melq-member", false, 2, false},
    {RecordKind::MelqValue, "melq", false, 3, true},
    {RecordKind::LaunchPath, "launch-path", false, 2, true},
};

// Throws for a kind that has no entry in the table.
const KindLayout& layoutOf(RecordKind kind) {
    for (const KindLayout& layout : kLayouts)
        if (layout.kind == kind)
            return layout;
    throw FixtureError("unknown record kind");
}

// Answers null for an unknown name; parseLine turns that into the error.
const KindLayout* layoutNamed(const std::string& name) {
    for (const KindLayout& layout : kLayouts)
        if (name == layout.name)
            return &layout;
    return nullptr;
}

// CR counts too because parsing splits on LF and strips a trailing CR, so neither could survive a
// round trip.
bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Splits off the first `count - 1` tab-separated fields; the last one keeps the rest.
std::vector<std::string> splitFields(const std::string& text, size_t count) {
    // For "/a\tk\tv\tw" and a count of 3 this gives "/a", "k" and "v\tw"; with too few tabs it
    // returns fewer fields and the caller reports the count.
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() + 1 < count) {
        const size_t tab = text.find('\t', start);
        if (tab == std::string::npos)
            return fields;
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

// With no tab, substr(0, npos) takes the whole line as the kind name.
FixtureRecord parseLine(const std::string& line) {
    const size_t tab = line.find('\t');
    const KindLayout* layout = layoutNamed(line.substr(0, tab));
    if (!layout)
        throw FixtureError("unknown record kind: " + line.substr(0, tab));
    // pcd gives 3 + 1 = 4 fields to split, the domain being the first.
    const size_t count = layout->fieldCount + (layout->hasDomain ? 1 : 0);
    // A line that is only a kind name has no fields, which fails the count check below for every
    // kind.
    std::vector<std::string> fields = tab == std::string::npos
                                          ? std::vector<std::string>{}
                                          : splitFields(line.substr(tab + 1), count);
    // Since the last field takes the rest of the line, a short line is the only way to miss the
    // count.
    if (fields.size() != count)
        throw FixtureError(std::string(layout->name) + " needs " + std::to_string(count) +
                           " fields");
    // Kinds without a domain keep domain 0.
    FixtureRecord record{layout->kind, 0, {}};
    if (layout->hasDomain) {
        record.domain = parseDomain(fields.front());
        fields.erase(fields.begin());
    }
    record.fields = std::move(fields);
    // Rejects empty names and line breaks; a value may be empty.
    checkRecord(record);
    return record;
}

} // namespace

// The character pre-check keeps strtol from accepting leading spaces or a plus sign; "-" alone or
// "1-2" pass it but stop strtol before the end, so *end is not the terminator and they throw.
int parseDomain(const std::string& text) {
    const bool wellFormed =
        !text.empty() && text.find_first_not_of("-0123456789") == std::string::npos;
    char* end = nullptr;
    errno = 0;
    // When the text is not well formed strtol is not called and end stays null, but the
    // short-circuit below never reads it.
    const long value = wellFormed ? std::strtol(text.c_str(), &end, 10) : 0;
    // errno catches overflow of long; the INT range check catches values that fit long but not
    // int.
    if (!wellFormed || errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX)
        throw FixtureError("domain is not a number: " + text);
    return static_cast<int>(value);
}

// The line counter counts blank and comment lines too, so error messages name the line of the
// file; the first bad line throws and no record is returned.
std::vector<FixtureRecord> parseFixture(std::istream& in) {
    std::vector<FixtureRecord> records;
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        // Dropping a trailing CR lets files with CRLF line ends be read.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        try {
            records.push_back(parseLine(line));
        } catch (const FixtureError& error) {
            throw FixtureError("line " + std::to_string(number) + ": " + error.what());
        }
    }
    return records;
}

// Names must be non-empty and free of tabs and line breaks; the last field of a value kind may be
// empty and hold tabs, because parsing hands it the rest of the line.
void checkRecord(const FixtureRecord& record) {
    const KindLayout& layout = layoutOf(record.kind);
    if (record.fields.size() != layout.fieldCount)
        throw FixtureError(std::string(layout.name) + " record with a wrong number of fields");
    for (size_t i = 0; i < record.fields.size(); ++i) {
        const std::string& field = record.fields[i];
        const bool isValue = layout.lastIsValue && i + 1 == record.fields.size();
        if (hasLineBreak(field))
            throw FixtureError("line break in " + std::string(isValue ? "value" : "name") + " of " +
                               layout.name + " record");
        if (!isValue && (field.empty() || field.find('\t') != std::string::npos))
            throw FixtureError("empty name or tab in name of " + std::string(layout.name) +
                               " record");
    }
}

// Checking first means every line written here parses back into the same record; the domain is
// written in decimal.
std::string formatRecord(const FixtureRecord& record) {
    checkRecord(record);
    const KindLayout& layout = layoutOf(record.kind);
    std::string line = layout.name;
    if (layout.hasDomain)
        line += '\t' + std::to_string(record.domain);
    for (const std::string& field : record.fields)
        line += '\t' + field;
    return line;
}

} // namespace orvex_melq

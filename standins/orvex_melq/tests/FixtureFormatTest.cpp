// The fixture format: what each record kind reads as, which lines are refused, and that written
// records read back unchanged.
#include "orvex_melq_store/FixtureFormat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvex_melq {
namespace {

// Parses a whole text as one file, so line numbers in error messages count from its first line.
std::vector<FixtureRecord> parse(const std::string& text) {
    std::istringstream in(text);
    return parseFixture(in);
}

// One accepted line without its ending, and what it must read as; kinds that carry no domain
// expect 0.
struct GoodLine {
    const char* line;
    RecordKind kind;
    int domain;
    std::vector<std::string> fields;
};

TEST(FixtureFormat, ReadsEachKindWithFieldsAsTheyStand) {
    // The last field takes the rest of the line, tabs and outer spaces included, backslashes stay
    // as written, and an empty last field and a negative domain are accepted.
    const GoodLine cases[] = {
        {"pcd\t1\t/orvex/hopline/a\tPath\tC:\\new\\tool.exe",
         RecordKind::PcdValue,
         1,
         {"/orvex/hopline/a", "Path", "C:\\new\\tool.exe"}},
        {"pcd\t-7\tsub\tkey\t", RecordKind::PcdValue, -7, {"sub", "key", ""}},
        {"pcd\t1\tsub\tkey\tvalue\twith\ttabs",
         RecordKind::PcdValue,
         1,
         {"sub", "key", "value\twith\ttabs"}},
        {"pcd-subdomain\t2\t/orvex/hopline/empty",
         RecordKind::PcdSubdomain,
         2,
         {"/orvex/hopline/empty"}},
        {"melq-payload\t{ABC}", RecordKind::MelqPayload, 0, {"{ABC}"}},
        {"melq-member\tCollection\t{ABC}", RecordKind::MelqMember, 0, {"Collection", "{ABC}"}},
        {"melq\t{ABC}\tKREVConfigPath\t /x y ",
         RecordKind::MelqValue,
         0,
         {"{ABC}", "KREVConfigPath", " /x y "}},
        {"launch-path\t{ABC}\t/opt/a b/c.exe",
         RecordKind::LaunchPath,
         0,
         {"{ABC}", "/opt/a b/c.exe"}},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.line);
        // The CRLF ending checks that the carriage return is dropped; formatting the record must
        // then give back the line exactly.
        const auto records = parse(std::string(c.line) + "\r\n");
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].kind, c.kind);
        EXPECT_EQ(records[0].domain, c.domain);
        EXPECT_EQ(records[0].fields, c.fields);
        EXPECT_EQ(formatRecord(records[0]), c.line);
    }
}

TEST(FixtureFormat, SkipsCommentsAndEmptyLinesAndKeepsOrder) {
    // The comment, the empty line, the line holding only a carriage return and the commented
    // record are all skipped, and the last line needs no newline.
    const auto records = parse("# header\n\npcd\t1\tb\tk\tv\n\r\n#pcd\t1\tx\tk\tv\n"
                               "pcd\t1\ta\tk\tv");
    ASSERT_EQ(records.size(), 2u);
    // File order is kept: b before a.
    EXPECT_EQ(records[0].fields[0], "b");
    EXPECT_EQ(records[1].fields[0], "a");
}

TEST(FixtureFormat, RefusesBadLinesNamingTheLine) {
    const char* bad[] = {
        "pcd\t1\tsub\tkey",            // too few fields
        "pcd\tone\tsub\tkey\tvalue",   // domain not a number
        "pcd\t99999999999\tsub\tk\tv", // domain out of range
        "pcd\t1\t\tkey\tvalue",        // empty subdomain
        "pcd\t1\tsub\t\tvalue",        // empty key
        "melq-member\tCollection\t",   // empty payload
        "melq-payload",                // no field at all
        "launch-path\t\t/opt/x",       // empty product code
        "pcd-subdomain\t1\tsub\tmore", // a tab inside a name
        "frobnicate\tx",               // unknown kind
        " pcd\t1\tsub\tkey\tvalue",    // kinds are exact
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        try {
            parse(std::string("# first\n") + line + "\n");
            ADD_FAILURE() << "accepted";
        } catch (const FixtureError& error) {
            // rfind from position 0 matches only at the start, making this a prefix test.
            EXPECT_EQ(std::string(error.what()).rfind("line 2: ", 0), 0u) << error.what();
        }
    }
}

TEST(FixtureFormat, RefusesToWriteWhatItCannotReadBack) {
    // A newline or carriage return in a value, or a tab in a key, would break the line when read
    // back, and a member needs two fields; a tab in the last field, as read above, is writable.
    const FixtureRecord unwritable[] = {
        {RecordKind::PcdValue, 1, {"sub", "key", "two\nlines"}},
        {RecordKind::MelqValue, 0, {"payload", "key", "carriage\rreturn"}},
        {RecordKind::PcdValue, 1, {"sub", "ta\tb", "value"}},
        {RecordKind::MelqMember, 0, {"collection"}},
    };
    for (const FixtureRecord& record : unwritable)
        EXPECT_THROW(formatRecord(record), FixtureError);
}

} // namespace
} // namespace orvex_melq

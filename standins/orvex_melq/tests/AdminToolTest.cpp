// orvex-melq-admin run as a program: its commands, the dump format, round trips through
// import, and its exit codes.
#include "ProgramRun.h"
#include "SessionTestSupport.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvex_melq::test {
namespace {

using fixture::TemporaryStore;

// Runs the built tool as a separate process with the given arguments and standard input and
// returns its exit code and captured output.
ProgramResult admin(const std::vector<std::string>& arguments, const std::string& input = "") {
    return runProgram(builtProgram("orvex-melq-admin"), arguments, input);
}

// A file that opens for reading counts as existing.
bool fileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// Binary mode keeps the bytes exactly as stored, for byte-for-byte comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Each command is a separate run of the tool on one store; the expected dump shows Path first even
// though it was set again later, because a replaced value keeps its place.
TEST(AdminTool, CommandsWriteWhatDumpShows) {
    TemporaryStore scratch;
    const std::string store = scratch.folder() + "/made-by-tool.sqlite";
    // The fifth command replaces Path's value; the empty subdomain appears in the dump as a
    // pcd-subdomain record.
    const std::vector<std::vector<std::string>> commands = {
        {"create"},
        {"pcd-set", "1", "/orvex/hopline/b-1.0", "Path", "C:\\Apps\\B\\b.exe"},
        {"pcd-set", "1", "/orvex/hopline/b-1.0", "DisplayName", "B & co"},
        {"pcd-add-subdomain", "1", "/orvex/hopline/empty"},
        {"pcd-set", "1", "/orvex/hopline/b-1.0", "Path", "/opt/b"},
        {"melq-add", "Collection", "{P1}"},
        {"melq-set", "{P1}", "KREVConfigPath", "/opt/p1/krev/application.xml"},
        {"launch-path-set", "{P1}", "/opt/p1/p1.exe"},
    };
    for (const auto& command : commands) {
        std::vector<std::string> arguments{"--store", store};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ProgramResult result = admin(arguments);
        ASSERT_EQ(result.exitCode, 0) << command[0] << ": " << result.err;
    }
    const ProgramResult dump = admin({"--store", store, "dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out, "pcd\t1\t/orvex/hopline/b-1.0\tPath\t/opt/b\n"
                        "pcd\t1\t/orvex/hopline/b-1.0\tDisplayName\tB & co\n"
                        "pcd-subdomain\t1\t/orvex/hopline/empty\n"
                        "melq-payload\t{P1}\n"
                        "melq-member\tCollection\t{P1}\n"
                        "melq\t{P1}\tKREVConfigPath\t/opt/p1/krev/application.xml\n"
                        "launch-path\t{P1}\t/opt/p1/p1.exe\n");

    // The environment names the store when --store does not.
    setenv(ORVEX_MELQ_STORE_ENV, store.c_str(), 1);
    // Here the store comes from the environment variable set above instead of --store.
    const ProgramResult removal = admin({"pcd-remove", "1", "/orvex/hopline/b-1.0", "Path"});
    EXPECT_EQ(removal.exitCode, 0) << removal.err;
    // The removed key no longer appears anywhere in the dump.
    EXPECT_EQ(admin({"dump"}).out.find("\tPath\t"), std::string::npos);
}

// Imports the sample fixture, checks the dump keeps its records in order, then rebuilds a second
// store from that dump.
TEST(AdminTool, SampleFixtureRoundTripsThroughDumpAndImport) {
    TemporaryStore first;
    const ProgramResult imported = admin({"import", fixture::sampleFixturePath()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const ProgramResult dump = admin({"dump"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;

    // Every record of the sample is in the dump, in the sample's order.
    std::istringstream sample(readFile(fixture::sampleFixturePath()));
    // Each search starts where the previous line was found, so records must appear in the sample's
    // order.
    size_t searchFrom = 0;
    for (std::string line; std::getline(sample, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // Lines must match verbatim, including their trailing newline.
        const size_t at = dump.out.find(line + "\n", searchFrom);
        ASSERT_NE(at, std::string::npos) << line;
        searchFrom = at;
    }

    // A fresh store made from the dump through standard input dumps the same.
    const std::string copy = first.folder() + "/copy.sqlite";
    // "-" makes import read the dump from standard input; the copy's file does not exist
    // beforehand, so import has to create it.
    ASSERT_EQ(admin({"--store", copy, "import", "-"}, dump.out).exitCode, 0);
    EXPECT_EQ(admin({"--store", copy, "dump"}).out, dump.out);
}

// Missing command, unknown command, too few arguments, an extra argument, --store without a value
// and an empty store path all exit 2 with usage on standard error.
TEST(AdminTool, UsageErrorsExitWithTwo) {
    TemporaryStore store;
    const std::vector<std::vector<std::string>> misuses = {
        {},          {"frobnicate"},          {"pcd-set", "1", "/a", "k"}, {"dump", "extra"},
        {"--store"}, {"--store", "", "dump"},
    };
    for (const auto& arguments : misuses) {
        const ProgramResult result = admin(arguments);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(arguments);
        EXPECT_NE(result.err.find("usage: orvex-melq-admin"), std::string::npos);
    }
    // --help is not an error: it exits 0 and prints usage to standard output.
    const ProgramResult help = admin({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("launch-path-set PRODUCT-CODE PATH"), std::string::npos);
}

// Each failure must exit 1 with its message; afterwards the absent store still does not exist and
// the real store dumps as before.
TEST(AdminTool, FailuresExitWithOneAndChangeNothing) {
    TemporaryStore store;
    store.importFile(fixture::sampleFixturePath());
    const std::string before = admin({"dump"}).out;
    const std::string absent = store.folder() + "/absent.sqlite";

    struct Failure {
        std::vector<std::string> arguments;
        std::string input;
        std::string message;
    };
    const Failure failures[] = {
        {{"--store", absent, "pcd-set", "1", "/a", "k", "v"}, "", "cannot open store"},
        {{"--store", absent, "dump"}, "", "cannot open store"},
        {{"pcd-set", "x", "/a", "k", "v"}, "", "domain is not a number"},
        {{"pcd-set", "1", "/a", "k", "two\nlines"}, "", "line break"},
        {{"pcd-remove", "1", "/orvex/hopline/kitro-7.0", "NoSuchKey"}, "", "no such key"},
        {{"melq-remove", "{no-such-payload}"}, "", "no such payload"},
        {{"launch-path-remove", "{no-such-code}"}, "", "no such product code"},
        {{"import", store.folder() + "/no-such-fixture.tsv"}, "", "cannot read"},
        // A bad line anywhere keeps every line of the import out.
        {{"import", "-"}, "pcd\t1\t/new\tk\tv\npcd\t1\t/new\n", "line 2:"},
    };
    for (const Failure& failure : failures) {
        const ProgramResult result = admin(failure.arguments, failure.input);
        EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(failure.arguments);
        EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    }
    // Commands on a missing store must not create it.
    EXPECT_FALSE(fileExists(absent));
    EXPECT_EQ(admin({"dump"}).out, before);
}

// create must refuse a file that is not a database and leave its content untouched.
TEST(AdminTool, RefusesADatabaseOfAnotherKind) {
    TemporaryStore store;
    const std::string other = store.folder() + "/other.sqlite";
    std::ofstream(other) << "not a database at all, just text that is long enough\n";
    const ProgramResult result = admin({"--store", other, "create"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readFile(other), "not a database at all, just text that is long enough\n");
}

// The library, through a session, sees a value the tool wrote, and the tool's mod-time matches the
// library's modification time.
TEST(AdminTool, ReadersSeeTheToolsChanges) {
    TemporaryStore store;
    PcdSession session;
    ASSERT_EQ(admin({"pcd-set", "1", "/orvex/hopline/x-1.0", "Path", "/opt/x"}).exitCode, 0);
    const char* value = nullptr;
    ASSERT_EQ(pcdGetDomainData(session.handle(), 1, "/orvex/hopline/x-1.0", "Path", &value),
              ORVEX_MELQ_OK);
    EXPECT_STREQ(value, "/opt/x");
    const ProgramResult time = admin({"mod-time"});
    uint32_t libraryTime = 0;
    ASSERT_EQ(pcdGetLastModTime(&libraryTime), ORVEX_MELQ_OK);
    // mod-time prints the time in decimal followed by a newline.
    EXPECT_EQ(time.out, std::to_string(libraryTime) + "\n");
}

} // namespace
} // namespace orvex_melq::test

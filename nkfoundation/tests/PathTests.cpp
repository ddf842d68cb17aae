/*
 * Tests the path helpers. PathFileName takes the last name after dropping one trailing separator.
 * PathCombine joins a directory and a relative path with one separator, and raises once the result
 * no longer fits in PATH_MAX. The handshake names the process by its executable file name and
 * process id.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/ncomm/Handshake.h"
#include "nkfoundation/system/Paths.h"
#include "nkfoundation/util/INKEncoding.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>

namespace nkfoundation {
namespace {

using testing::Narrow;
using testing::PoolTest;

// The string is autoreleased, so it lives until the fixture's pool drains.
data::INKString* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

using PathTest = PoolTest;

TEST_F(PathTest, FileNameIsTheLastNameWithoutOneTrailingSeparator) {
    // Only one trailing separator is dropped, so a// keeps a/. A root path or an empty path gives
    // an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/KitroService", "KitroService"},
        {"kitro-service-client", "kitro-service-client"},
        {"/a/b/", "b"},
        {"/a//b", "b"},
        {"a//", "a/"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(Narrow(system::PathFileName(Text(path))), name) << path;
    }
    EXPECT_THROW(system::PathFileName(nullptr), base::NKNullPtr);
}

TEST_F(PathTest, CombineJoinsWithOneSeparator) {
    struct Case {
        const char* directory;
        const char* relative;
        const char* joined;
    };
    // An absolute relative path replaces the directory, a trailing separator on the directory is
    // not doubled, and an empty side leaves the other side as it is.
    const Case cases[] = {
        {"/tmp", "a/b", "/tmp/a/b"}, {"/data/", "x", "/data/x"},
        {"/tmp", "/abs", "/abs"},    {"", "x", "x"},
        {"/tmp", "", "/tmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(system::PathCombine(Text(c.directory), Text(c.relative))), c.joined)
            << c.directory << " + " << c.relative;
    }
    EXPECT_THROW(system::PathCombine(nullptr, Text("x")), base::NKNullPtr);
    EXPECT_THROW(system::PathCombine(Text("/tmp"), nullptr), base::NKNullPtr);

    // /tmp/ plus PATH_MAX - 6 characters makes PATH_MAX - 1, which fits. The full name makes
    // PATH_MAX, which leaves no room for the terminator and raises.
    const std::string longName(PATH_MAX - 5, 'n');
    EXPECT_EQ(Narrow(system::PathCombine(Text("/tmp"), Text(longName.substr(1)))).size(),
              static_cast<std::size_t>(PATH_MAX - 1));
    try {
        system::PathCombine(Text("/tmp"), Text(longName));
        ADD_FAILURE() << "no exception";
    } catch (const base::NKException& exception) {
        EXPECT_EQ(std::string(exception.Message()->UTF8String()),
                  "PathCombine('/tmp, " + longName + "') failed");
    }
}

TEST_F(PathTest, TheHandshakeNamesThisProcessByItsExecutableFileName) {
    auto* clientId = static_cast<data::INKString*>(
        ncomm::MakeHandshakeInfo()->Get(data::MakeLiteral("client-id")));
    // The client id is the test binary's file name, a dash, and this process's id.
    EXPECT_EQ(Narrow(clientId), "nkfoundation_tests-" + std::to_string(::getpid()));
}

} // namespace
} // namespace nkfoundation

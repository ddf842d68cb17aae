// The launch-path size protocol: the path is written only when it fits with its terminating
// zero, the needed size is reported otherwise, and nothing is ever written past the given size.
#include "orvex_melq.h"
#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex_melq::test {
namespace {

using fixture::TemporaryStore;

// Stored in upper case; the lookup is case-sensitive, so the lower-case form further down is not
// found.
const std::string kCode = "{3F2A1C00-7A10-4E55-9D1B-000000000701}";
const std::string kPath = "/opt/orvex/Kitro 7.0/Kitro.exe";
// Fill value for the buffer: any byte that no longer holds it was written by the call.
constexpr char kGuard = '\x5A';

TEST(LaunchPath, SizeProtocol) {
    TemporaryStore store;
    store.writer().setLaunchPath(kCode, kPath);
    // The path has 30 characters, so 31 bytes are needed; the 30-byte case holds the text but not
    // its zero and is refused.
    const uint32_t needed = static_cast<uint32_t>(kPath.size() + 1);

    // The size reported back is the needed size on success and on refusal alike.
    struct Case {
        uint32_t size;
        int result;
        uint32_t sizeAfter;
    };
    const Case cases[] = {
        {0, ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL, needed},
        {1, ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL, needed},
        {needed - 1, ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL, needed}, // no room for the zero
        {needed, ORVEX_MELQ_OK, needed},
        {1024, ORVEX_MELQ_OK, needed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The buffer is exactly the given size, followed by guard bytes.
        std::vector<char> buffer(c.size + 16, kGuard);
        uint32_t size = c.size;
        EXPECT_EQ(pdbGetAppLaunchPath(kCode.c_str(), buffer.data(), &size), c.result);
        EXPECT_EQ(size, c.sizeAfter);
        if (c.result == ORVEX_MELQ_OK) {
            EXPECT_EQ(std::string(buffer.data()), kPath);
        }
        // On success only the path and its zero may change; on refusal not even the first byte
        // may, so the whole buffer is checked.
        const size_t firstUntouched = c.result == ORVEX_MELQ_OK ? needed : 0;
        for (size_t i = firstUntouched; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kGuard) << "byte " << i << " was written";
    }
}

TEST(LaunchPath, NullBufferAsksForTheSize) {
    TemporaryStore store;
    store.writer().setLaunchPath(kCode, kPath);
    uint32_t size = 0;
    // A null buffer with size 0 is a size query, refused as too small with the needed size
    // reported; with a nonzero size, or with a null size pointer or a null code, it is an argument
    // error.
    EXPECT_EQ(pdbGetAppLaunchPath(kCode.c_str(), nullptr, &size),
              ORVEX_MELQ_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, kPath.size() + 1);
    size = 8;
    EXPECT_EQ(pdbGetAppLaunchPath(kCode.c_str(), nullptr, &size), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(pdbGetAppLaunchPath(kCode.c_str(), nullptr, nullptr), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(pdbGetAppLaunchPath(nullptr, nullptr, &size), ORVEX_MELQ_ERROR_ARGUMENT);
}

TEST(LaunchPath, UnknownCodeAndMissingStore) {
    TemporaryStore store;
    store.writer().setLaunchPath(kCode, kPath);
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    const std::string otherCase = "{3f2a1c00-7a10-4e55-9d1b-000000000701}";
    // The code differs only in case, is not found, and leaves the buffer's first byte zero.
    EXPECT_EQ(pdbGetAppLaunchPath(otherCase.c_str(), buffer, &size), ORVEX_MELQ_ERROR_NOT_FOUND);
    EXPECT_EQ(buffer[0], '\0');

    // A store path naming no file makes the lookup report no store.
    setenv(ORVEX_MELQ_STORE_ENV, (store.folder() + "/absent.sqlite").c_str(), 1);
    EXPECT_EQ(pdbGetAppLaunchPath(kCode.c_str(), buffer, &size), ORVEX_MELQ_ERROR_NO_STORE);
}

} // namespace
} // namespace orvex_melq::test

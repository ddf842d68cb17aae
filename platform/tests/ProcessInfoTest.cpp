/*
 * Checks that the process id and argument list reported by the platform layer match this test
 * program's own.
 */
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProcessInfo, ProcessIdIsOurs) {
    EXPECT_EQ(static_cast<uint32_t>(::getpid()), platform::currentProcessId());
}

TEST(ProcessInfo, CommandLineStartsWithTheProgram) {
    const auto arguments = platform::commandLineArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(std::string::npos, arguments.front().find("platform_tests"));
}

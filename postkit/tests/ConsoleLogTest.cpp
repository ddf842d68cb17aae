// The single-library form: no log file, every call one "message | signature" line on standard
// output, uncut and at every level.
#include "postkit/Logger.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace postkit {
namespace {

TEST(ConsoleLogTest, PrintsMessageAndSignatureAtEveryLevelWithoutCut) {
    const std::string sLong(300, 'y');

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ILogger::Log(LOG_LEVEL_DEBUG, "void g()", "%s", sLong.c_str()), 5);
    EXPECT_EQ(ILogger::Log(LOG_LEVEL_ERROR, "void h()", "code %d", -3), 5);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              sLong + " | void g()\ncode -3 | void h()\n");
}

TEST(ConsoleLogTest, CreatingTheLoggerWritesNoFile) {
    QTemporaryDir tDir;
    const std::string sPath = tDir.path().toStdString() + "/run.log";

    EXPECT_EQ(ILogger::CreateInstance(sPath, LOG_LEVEL_DEBUG), 0);
    EXPECT_FALSE(std::filesystem::exists(sPath));
    EXPECT_EQ(ILogger::DestroyLogger(), 0);
}

} // namespace
} // namespace postkit

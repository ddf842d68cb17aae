// Test fixture with a private folder and the process-wide log written into it.
#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace soundalign::test {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path inside the test's private folder.
    std::string Path(const std::string& sName) const;

    // Everything logged so far.
    std::string LogText() const;

    // How often a text occurs in the log.
    int CountInLog(const std::string& sText) const;

private:
    QTemporaryDir m_tDir;
};

} // namespace soundalign::test

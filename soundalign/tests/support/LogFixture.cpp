/*
 * Before each test, points the process-wide logger at test.log in a private temporary folder;
 * afterwards, destroys the logger. Tests can read the whole log back or count how often a text
 * occurs in it.
 */
#include "LogFixture.h"

#include "postkit/Logger.h"

#include <fstream>
#include <sstream>

namespace soundalign::test {

void LogFixture::SetUp() {
    ASSERT_TRUE(m_tDir.isValid());
    ASSERT_EQ(postkit::ILogger::CreateInstance(Path("test.log"), postkit::LOG_LEVEL_DEBUG), 0);
}

void LogFixture::TearDown() {
    postkit::ILogger::DestroyLogger();
}

std::string LogFixture::Path(const std::string& sName) const {
    return m_tDir.filePath(QString::fromStdString(sName)).toStdString();
}

std::string LogFixture::LogText() const {
    std::ifstream tStream(Path("test.log"), std::ios::binary);
    std::stringstream tText;
    tText << tStream.rdbuf();
    return tText.str();
}

int LogFixture::CountInLog(const std::string& sText) const {
    const std::string sLog = LogText();
    int iCount = 0;
    // Searching resumes after each match's end, so matches never overlap: "aa" in "aaa" counts
    // once.
    for (size_t uiAt = sLog.find(sText); uiAt != std::string::npos;
         uiAt = sLog.find(sText, uiAt + sText.size())) {
        ++iCount;
    }
    return iCount;
}

} // namespace soundalign::test

// Media-information requests and their polls against an engine that completes only when the test
// says so: the pending state and a path requested twice before polling.
#include "InterfaceState.h"
#include "ReplyText.h"

#include "quillo_interface/QuilloAbi.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <utility>
#include <vector>

namespace {

using soundalign::SOUNDALIGN_STATUS_E;

// Keeps every media-information request until the test completes it; takes no other request.
class HeldMediaRequests : public soundalign::ISoundalign {
public:
    // Keeps the completion without running it, so the interface's entry stays pending until
    // CompleteNext. Accepting every call lets one path be requested twice.
    SOUNDALIGN_STATUS_E GetMediaInfo(const std::string&,
                                     soundalign::OnGetMediaInfoCompletedJson fnCompleted) override {
        m_tPending.push_back(std::move(fnCompleted));
        return soundalign::SOUNDALIGN_STATUS_SUCCESS;
    }

    // Calls back the oldest request not yet completed, as the engine's worker would.
    void CompleteNext(SOUNDALIGN_STATUS_E eStatus, const std::string& sJson) {
        // ASSERT_FALSE returns from this void method on failure, so completing more requests than
        // were made fails the test without calling anything.
        ASSERT_FALSE(m_tPending.empty());
        // The completion is copied and removed before it is called, so it runs with the list
        // already shortened.
        const auto fnCompleted = m_tPending.front();
        m_tPending.erase(m_tPending.begin());
        fnCompleted(eStatus, sJson);
    }

    size_t PendingCount() const { return m_tPending.size(); }

    // The remaining overloads refuse, so any request the interface routed to them would fail
    // visibly.
    SOUNDALIGN_STATUS_E FindOffset(const std::string&, const std::string&,
                                   soundalign::OnFindOffsetCompleted) override {
        return soundalign::SOUNDALIGN_STATUS_FAILURE;
    }
    SOUNDALIGN_STATUS_E SynchronizeVideos(const soundalign::FilePathList&,
                                          const soundalign::FilePathList&,
                                          soundalign::OnSynchronizeVideosCompleted) override {
        return soundalign::SOUNDALIGN_STATUS_FAILURE;
    }
    SOUNDALIGN_STATUS_E GetMediaInfo(const std::string&,
                                     soundalign::OnGetMediaInfoCompleted) override {
        return soundalign::SOUNDALIGN_STATUS_FAILURE;
    }
    SOUNDALIGN_STATUS_E SynchronizeVideos(const std::string&, const std::string&,
                                          soundalign::OnSynchronizeVideosCompletedJson) override {
        return soundalign::SOUNDALIGN_STATUS_FAILURE;
    }

private:
    // Completions in request order; CompleteNext takes from the front.
    std::vector<soundalign::OnGetMediaInfoCompletedJson> m_tPending;
};

constexpr const char* kClip = "clip.mov";
// Expected replies are compared as whole objects, so an extra or missing key in a poll's reply
// fails the comparison.
const QJsonObject kResultUnavailable{{"isResultAvailable", false}, {"status", "resultUnavailable"}};
const QJsonObject kRequestInvalid{{"isResultAvailable", false}, {"status", "requestInvalid"}};

QJsonObject ResultValid(const QJsonObject& tMedia) {
    return {{"isResultAvailable", true}, {"status", "resultValid"}, {"getMediaInfoResult", tMedia}};
}

// The indented text of a one-key object, which the poll parses back into {"videoWidth": iWidth}.
std::string MediaJson(int iWidth) {
    return QJsonDocument(QJsonObject{{"videoWidth", iWidth}}).toJson().toStdString();
}

class MediaInfoRequestsTest : public ::testing::Test {
protected:
    // The raw pointer stays valid while g_pSoundalign owns the engine, that is, until TearDown
    // resets it.
    void SetUp() override {
        auto pEngine = std::make_unique<HeldMediaRequests>();
        m_pEngine = pEngine.get();
        g_pSoundalign = std::move(pEngine);
    }

    void TearDown() override {
        g_pSoundalign.reset();
        // The map is process-wide, so clearing it keeps one test's leftover entries out of the
        // next.
        g_tGetMediaInfoResultsMap.clear();
    }

    // tResult is never read, because GetMediaInfo writes no reply.
    static QLLong Request(const char* pszPath) {
        TaggedData_s tArgument{};
        tArgument.value.string = const_cast<char*>(pszPath);
        tArgument.type = QL_TYPE_STRING;
        TaggedData_s tResult{};
        return GetMediaInfo(&tArgument, 1, &tResult);
    }

    // The reply of one poll for the path.
    static QJsonObject Poll(const char* pszPath) {
        TaggedData_s tArgument{};
        tArgument.value.string = const_cast<char*>(pszPath);
        tArgument.type = QL_TYPE_STRING;
        TaggedData_s tResult{};
        EXPECT_EQ(PollForGetMediaInfoResult(&tArgument, 1, &tResult), QL_SUCCESS);
        EXPECT_EQ(tResult.type, QL_TYPE_STRING);
        const QJsonObject tReply = QJsonDocument::fromJson(tResult.value.string).object();
        // ReleaseReplyText exists only in the three-library form, so this test is built against
        // that form.
        ReleaseReplyText(tResult.value.string);
        return tReply;
    }

    HeldMediaRequests* m_pEngine = nullptr;
};

TEST_F(MediaInfoRequestsTest, ResultIsUnavailableUntilCompletedThenReportedOnce) {
    // Before any request the path has no entry at all.
    EXPECT_EQ(Poll(kClip), kRequestInvalid);
    ASSERT_EQ(Request(kClip), QL_SUCCESS);
    // A pending poll keeps the entry, so the same answer repeats on the next poll.
    EXPECT_EQ(Poll(kClip), kResultUnavailable);
    EXPECT_EQ(Poll(kClip), kResultUnavailable);

    m_pEngine->CompleteNext(soundalign::SOUNDALIGN_STATUS_SUCCESS, MediaJson(160));
    EXPECT_EQ(Poll(kClip), ResultValid({{"videoWidth", 160}}));
    // The valid report erased the entry.
    EXPECT_EQ(Poll(kClip), kRequestInvalid);
}

TEST_F(MediaInfoRequestsTest, PathRequestedTwiceIsReportedOnceAfterEachCompletion) {
    ASSERT_EQ(Request(kClip), QL_SUCCESS);
    ASSERT_EQ(Request(kClip), QL_SUCCESS);
    // Both requests reach the engine, but emplace keeps them in one entry.
    ASSERT_EQ(m_pEngine->PendingCount(), 2u);
    EXPECT_EQ(g_tGetMediaInfoResultsMap.size(), 1u);
    EXPECT_EQ(Poll(kClip), kResultUnavailable);

    // The first completion fills the one entry; its poll takes it.
    m_pEngine->CompleteNext(soundalign::SOUNDALIGN_STATUS_SUCCESS, MediaJson(160));
    // The poll reports width 160 and erases the shared entry, though one request is still held.
    EXPECT_EQ(Poll(kClip), ResultValid({{"videoWidth", 160}}));
    EXPECT_EQ(Poll(kClip), kRequestInvalid);

    // The second completion makes the entry again.
    m_pEngine->CompleteNext(soundalign::SOUNDALIGN_STATUS_SUCCESS, MediaJson(320));
    // The second completion's operator[] recreated the erased entry, so width 320 is reported once
    // as well.
    EXPECT_EQ(Poll(kClip), ResultValid({{"videoWidth", 320}}));
    EXPECT_EQ(Poll(kClip), kRequestInvalid);
}

} // namespace

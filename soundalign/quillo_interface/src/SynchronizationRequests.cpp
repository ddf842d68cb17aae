// SynchronizeVideosAsync and its two polls: a synchronisation of native against studio clips,
// its progress, and its result reported once.
#include "InterfaceOutput.h"
#include "InterfaceState.h"
#include "RequestArguments.h"
#include "RequestHandling.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Stores a completed synchronisation's texts when it is still the latest request.
soundalign::OnSynchronizeVideosCompletedJson
CompletionStore(uint64_t generation, std::shared_ptr<PendingSynchronizations> pending) {
    // The status is ignored, so a failed run still dequeues itself and stores its texts. A poll
    // then sees isResultAvailable true and gets empty arrays where the texts are not JSON arrays.
    return [generation, pending](soundalign::SOUNDALIGN_STATUS_E, const std::string& results,
                                 const std::string& analytics) {
#ifdef SOUNDALIGN_SINGLE_LIBRARY
        QL_WRITE_LINE("SynchronizeVideos completed: %s", results.c_str());
#else
        QL_WRITE_LINE("SynchronizeVideos completed!");
        QL_WRITE_LINE("%s", results.c_str());
#endif
        std::lock_guard<std::mutex> lock(g_tGlobalVariableProtector);
        // The front is the oldest pending run; popping only on a match keeps a completion for some
        // other generation from removing one that is still running.
        if (!pending->empty() && pending->front() == generation) {
            pending->pop_front();
        }
        // A run superseded by a newer request only leaves the queue. For example, with requests 1
        // and 2 posted, run 1 completes with generation 1, which differs from the latest (2), so
        // nothing is stored and request 2's poll never sees run 1's texts.
        if (generation == g_uiLatestSynchronizationGeneration) {
            g_sSynchronizeVideosResultJson = results;
            g_sAnalyticsJson = analytics;
            g_bResultAvailable = true;
        }
    };
}

// The array held by a stored text; an empty array, and `complaint` on standard output, when the
// text is not one.
QJsonArray StoredArray(const std::string& text, const char* complaint) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isArray()) {
        QL_WRITE_LINE("%s", complaint);
        return {};
    }
    return document.array();
}

} // namespace

extern "C" QLLong SynchronizeVideosAsync(TaggedData_s* arguments, QLLong count,
                                         TaggedData_s* result) {
    if (!HasStringArguments(arguments, count, 2, result)) {
        return QL_BAD_ARGUMENTS;
    }
    try {
        if (!g_pSoundalign) {
            QL_WRITE_LINE("Soundalign not initialized");
            return QL_NOT_AVAILABLE;
        }
        int status = soundalign::SOUNDALIGN_STATUS_SUCCESS;
        {
            // The old result and progress are cleared before posting, so a poll made before the
            // new completion sees no stale data. The mutex is held through SynchronizeVideos, so
            // the completion cannot store anything before its generation is queued.
            std::lock_guard<std::mutex> lock(g_tGlobalVariableProtector);
            g_sSynchronizeVideosResultJson.clear();
            g_sAnalyticsJson.clear();
            g_bResultAvailable = false;
            g_tSynchronizationProgressInfo = {};
            // The generation advances even when the engine then refuses the request, so an older
            // run completing afterwards still fails the latest-generation check and is not stored.
            const uint64_t generation = ++g_uiLatestSynchronizationGeneration;
            g_pPendingSynchronizations->push_back(generation);
            status = g_pSoundalign->SynchronizeVideos(
                ArgumentText(arguments[0]), ArgumentText(arguments[1]),
                CompletionStore(generation, g_pPendingSynchronizations));
            if (status != soundalign::SOUNDALIGN_STATUS_SUCCESS) {
                // pop_back removes exactly the generation just pushed, because the mutex has been
                // held since the push.
                g_pPendingSynchronizations->pop_back();
            }
        }
        if (status != soundalign::SOUNDALIGN_STATUS_SUCCESS) {
            QL_WRITE_LINE("SynchronizeVideos request is not accepted.");
            return QL_NOT_AVAILABLE;
        }
        QL_WRITE_LINE("SynchronizeVideos request accepted.");
        return QL_SUCCESS;
    } catch (...) {
        return QL_NOT_AVAILABLE; // nothing may be thrown to the host
    }
}

// The arguments are ignored. Progress reads zero right after each request, accepted or not, until
// new values are stored.
extern "C" QLLong PollForSynchronizeVideosProgress(TaggedData_s*, QLLong, TaggedData_s* result) {
    return HandlePoll(result, [](QJsonObject& reply) {
        reply["totalSyncRequests"] =
            static_cast<qint64>(g_tSynchronizationProgressInfo.uiTotalSyncRequests);
        reply["completedSyncRequests"] =
            static_cast<qint64>(g_tSynchronizationProgressInfo.uiCompletedSyncRequests);
    });
}

extern "C" QLLong PollForSynchronizeVideosResult(TaggedData_s*, QLLong, TaggedData_s* result) {
    return HandlePoll(result, [](QJsonObject& reply) {
        // The result is reported and cleared in one locked step, so one poll takes each stored
        // result and the next answers isResultAvailable false.
        reply["isResultAvailable"] = g_bResultAvailable;
        if (g_bResultAvailable) {
            reply["videoSynchronizationResult"] = StoredArray(
                g_sSynchronizeVideosResultJson, "tVideoSyncResultJsonDoc is not an array");
            reply["analyticsInfo"] =
                StoredArray(g_sAnalyticsJson, "tAnalyticsJsonDoc is not an object");
        }
        // Clearing also when nothing was available is harmless, since everything is already empty
        // then.
        g_sSynchronizeVideosResultJson.clear();
        g_sAnalyticsJson.clear();
        g_bResultAvailable = false;
    });
}

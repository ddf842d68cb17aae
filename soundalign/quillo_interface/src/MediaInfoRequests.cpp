// GetMediaInfo and PollForGetMediaInfoResult: media-information requests by path, each result
// reported once.
#include "InterfaceOutput.h"
#include "InterfaceState.h"
#include "RequestArguments.h"
#include "RequestHandling.h"

#include <QJsonDocument>

namespace {

// The stored text of a request that failed.
constexpr const char* kResultInvalid = "resultInvalid";

} // namespace

// Returns QL_SUCCESS once the engine accepts the request and leaves the result record unwritten,
// so the host learns the outcome only by polling PollForGetMediaInfoResult with the same path.
extern "C" QLLong GetMediaInfo(TaggedData_s* arguments, QLLong count, TaggedData_s* result) {
    if (!HasStringArguments(arguments, count, 1, result)) {
        return QL_BAD_ARGUMENTS;
    }
    try {
        if (!g_pSoundalign) {
            QL_WRITE_LINE("Soundalign not initialized");
            return QL_NOT_AVAILABLE;
        }
        const std::string path = ArgumentText(arguments[0]);
        // Held while posting, so the completion cannot store its result before the entry below
        // exists.
        std::lock_guard<std::mutex> lock(g_tGlobalVariableProtector);
        // The completion may run on the engine's worker, so it takes the mutex itself. It writes
        // with operator[], which recreates an entry a poll has already erased; that is how a
        // second request for one path is reported after the first.
        const int status = g_pSoundalign->GetMediaInfo(
            path, [path](soundalign::SOUNDALIGN_STATUS_E completion, const std::string& json) {
                std::lock_guard<std::mutex> completionLock(g_tGlobalVariableProtector);
                // A failed completion stores kResultInvalid rather than an empty text, so the
                // entry counts as completed, and the poll then reports it as resultInvalid.
                g_tGetMediaInfoResultsMap[path] =
                    completion == soundalign::SOUNDALIGN_STATUS_SUCCESS ? json : kResultInvalid;
            });
        if (status != soundalign::SOUNDALIGN_STATUS_SUCCESS) {
            QL_WRITE_LINE("GetMediaInfo request failed.");
            return QL_NOT_AVAILABLE;
        }
        // emplace leaves an existing entry alone, so a second request for a path that is still
        // pending, or completed but not yet polled, keeps that entry's text instead of resetting
        // it to pending.
        g_tGetMediaInfoResultsMap.emplace(path, std::string());
        return QL_SUCCESS;
    } catch (...) {
        return QL_NOT_AVAILABLE; // nothing may be thrown to the host
    }
}

extern "C" QLLong PollForGetMediaInfoResult(TaggedData_s* arguments, QLLong count,
                                            TaggedData_s* result) {
    if (!HasStringArguments(arguments, count, 1, result)) {
        return QL_BAD_ARGUMENTS;
    }
    try {
        const std::string path = ArgumentText(arguments[0]);
        // Three outcomes: no entry gives requestInvalid, an empty text gives resultUnavailable,
        // and anything else is reported and erased. Each completion is therefore reported once,
        // and the next poll says requestInvalid.
        return WriteStateReply(result, [&path](QJsonObject& reply) {
            reply["isResultAvailable"] = false;
            const auto entry = g_tGetMediaInfoResultsMap.find(path);
            if (entry == g_tGetMediaInfoResultsMap.end()) {
                reply["status"] = "requestInvalid";
            } else if (entry->second.empty()) {
                reply["status"] = "resultUnavailable";
            } else {
                reply["isResultAvailable"] = true;
                // The status stays resultInvalid unless the stored text parses to a JSON object;
                // kResultInvalid itself is not JSON, so it ends here too.
                reply["status"] = kResultInvalid;
                const QJsonDocument media =
                    QJsonDocument::fromJson(QByteArray::fromStdString(entry->second));
                if (media.isObject()) {
                    reply["status"] = "resultValid";
                    reply["getMediaInfoResult"] = media.object();
                }
                // Erasing under the mutex makes report-and-forget one step, so no completion can
                // slip in between.
                g_tGetMediaInfoResultsMap.erase(entry);
            }
        });
    } catch (...) {
        return QL_NOT_AVAILABLE; // nothing may be thrown to the host
    }
}

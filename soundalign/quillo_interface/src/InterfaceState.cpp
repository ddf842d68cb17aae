#include "InterfaceState.h"

namespace {

// The engine's worker is a Qt thread, which needs an application object. A host may have made
// one already; then it stays the host's.
std::unique_ptr<QCoreApplication> createApplicationWhenNoneExists() {
    if (QCoreApplication::instance() != nullptr) {
        return nullptr;
    }
    return std::make_unique<QCoreApplication>(targc, targv);
}

} // namespace

// Defined in this order so that unloading destroys the engine (stopping its worker, whose last
// completion may still take the mutex) first and the application object last.
int targc = 0;
char** targv = nullptr;
std::unique_ptr<QCoreApplication> app = createApplicationWhenNoneExists();

std::mutex g_tGlobalVariableProtector;
bool g_bResultAvailable = false;
std::string g_sSynchronizeVideosResultJson;
std::string g_sAnalyticsJson;
soundalign::SynchronizationProgressInfo_ g_tSynchronizationProgressInfo{};
std::map<std::string, std::string> g_tGetMediaInfoResultsMap;
uint64_t g_uiLatestSynchronizationGeneration = 0;
std::shared_ptr<PendingSynchronizations> g_pPendingSynchronizations;

soundalign::ISoundalignUniquePtr g_pSoundalign;

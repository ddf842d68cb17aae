// InitializeSoundalign: creates the engine and its log, and moves the standard streams to the
// console-output file.
#include "ConsoleRedirect.h"
#include "InterfaceOutput.h"
#include "InterfaceState.h"
#include "RequestArguments.h"

namespace {

// The engine's progress callback, which stores the counts of the latest synchronisation while it
// is the oldest one pending on this engine.
soundalign::OnSynchronizationProgress
ProgressStore(std::shared_ptr<PendingSynchronizations> pending) {
    return [pending](const soundalign::SynchronizationProgressInfo_& progress) {
        std::lock_guard<std::mutex> lock(g_tGlobalVariableProtector);
        if (!pending->empty() && pending->front() == g_uiLatestSynchronizationGeneration) {
            g_tSynchronizationProgressInfo = progress;
        }
    };
}

} // namespace

extern "C" QLLong InitializeSoundalign(TaggedData_s* arguments, QLLong count,
                                       TaggedData_s* result) {
    if (!HasStringArguments(arguments, count, 1, result)) {
        return QL_BAD_ARGUMENTS;
    }
    try {
        const std::string logPath = ArgumentText(arguments[0]);
#ifndef SOUNDALIGN_SINGLE_LIBRARY
        QL_WRITE_LINE("Log file path is:%s", logPath.c_str());
#endif
        auto pending = std::make_shared<PendingSynchronizations>();
        soundalign::ISoundalignUniquePtr engine;
        const int status =
            soundalign::ISoundalign::GetInstance(engine, logPath, ProgressStore(pending));

        RedirectStandardStreams(logPath + "_console");

        if (status != soundalign::SOUNDALIGN_STATUS_SUCCESS) {
#ifdef SOUNDALIGN_SINGLE_LIBRARY
            QL_WRITE_LINE("Soundalign getinstance failed: %d", status);
#else
            QL_WRITE_LINE("Soundalign getinstance failed.%d", status);
#endif
            return QL_NOT_AVAILABLE;
        }
        QL_WRITE_LINE("Soundalign getinstance succeeed.");
        g_pSoundalign.swap(engine);
        g_pPendingSynchronizations = std::move(pending);
        // The previous engine goes last, without the mutex: its destruction waits for its running
        // task, whose callbacks take the mutex.
        engine.reset();
        return QL_SUCCESS;
    } catch (...) {
        return QL_NOT_AVAILABLE; // nothing may be thrown to the host
    }
}

// The script interface's process-wide state: the one engine, the application object, and the
// results that the engine's worker stores and the host's polls read, guarded by one mutex.
#pragma once

#include "soundalign/ISoundalign.h"

#include <QCoreApplication>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Arguments of the application object made at load.
extern int targc;
extern char** targv;
// The application object this library made; null when the host already had one.
extern std::unique_ptr<QCoreApplication> app;

// Guards every variable below except g_pSoundalign, on the host's and the worker's thread.
extern std::mutex g_tGlobalVariableProtector;

extern bool g_bResultAvailable;
extern std::string g_sSynchronizeVideosResultJson;
extern std::string g_sAnalyticsJson;
extern soundalign::SynchronizationProgressInfo_ g_tSynchronizationProgressInfo;
// Media-information results by path; an empty text means: requested, not yet completed.
extern std::map<std::string, std::string> g_tGetMediaInfoResultsMap;

// Every synchronisation request gets a generation; only the latest one's progress and result are
// stored, so a request never sees those of an older one still pending.
extern uint64_t g_uiLatestSynchronizationGeneration;

// The generations of the synchronisations posted to one engine, oldest first. The engine runs
// them in posting order, so its progress belongs to the oldest one not yet completed.
using PendingSynchronizations = std::deque<uint64_t>;
extern std::shared_ptr<PendingSynchronizations> g_pPendingSynchronizations;

// The one engine; used only on the host's thread.
extern soundalign::ISoundalignUniquePtr g_pSoundalign;

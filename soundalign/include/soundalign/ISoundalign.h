// The sound-alignment engine as its callers see it: requests that return at once and report
// through callbacks on the engine's worker thread.
#pragma once

#include "soundalign/SoundalignTypes.h"

#include <string>

namespace soundalign {

class ISoundalign {
public:
    // Each request copies its arguments, queues a task on the worker and returns 0, or 1 when the
    // task could not be queued (its callback is then never called). Tasks run one at a time in
    // posting order and call their callback exactly once.

    // The offset of the studio clip in the native clip, in ms (negative when the native clip
    // starts inside the studio clip).
    virtual SOUNDALIGN_STATUS_E FindOffset(const std::string& sNativePath,
                                           const std::string& sStudioPath,
                                           OnFindOffsetCompleted fnCompleted) = 0;

    // Every native clip against every studio clip, native-major: a result per matching pair, an
    // analytics record and a progress call per pair.
    virtual SOUNDALIGN_STATUS_E SynchronizeVideos(const FilePathList& tNativePaths,
                                                  const FilePathList& tStudioPaths,
                                                  OnSynchronizeVideosCompleted fnCompleted) = 0;

    // The media information of one file.
    virtual SOUNDALIGN_STATUS_E GetMediaInfo(const std::string& sPath,
                                             OnGetMediaInfoCompleted fnCompleted) = 0;

    // As above, with the path lists given as JSON arrays (parsed on the calling thread) and the
    // results and analytics handed over as JSON texts.
    virtual SOUNDALIGN_STATUS_E SynchronizeVideos(const std::string& sNativePathsJson,
                                                  const std::string& sStudioPathsJson,
                                                  OnSynchronizeVideosCompletedJson fnCompleted) = 0;

    // As above, with the media information as a JSON text (empty on failure).
    virtual SOUNDALIGN_STATUS_E GetMediaInfo(const std::string& sPath,
                                             OnGetMediaInfoCompletedJson fnCompleted) = 0;

    // Stops the worker (its running task finishes; queued tasks are dropped without calling
    // back) before anything else goes. Must not be called from one of the engine's callbacks.
    virtual ~ISoundalign() = default;

    // Creates the process-wide log on sLogPath and an engine reporting synchronisation progress
    // to fnProgress. Returns 0 and replaces what pSoundalign held; otherwise the failure status,
    // and pSoundalign is unchanged.
    static SOUNDALIGN_STATUS_E GetInstance(ISoundalignUniquePtr& pSoundalign,
                                           const std::string& sLogPath,
                                           OnSynchronizationProgress fnProgress);
};

} // namespace soundalign

// Probes arbitrary bytes as a media file, as a media-information request does, and writes what
// the probe filled as the media-information document. The probe reads files only (their size
// and the file's existence come from the path), so each input is written to one private file.
#include "soundalign/CJsonDocuments.h"
#include "soundalign/CMediaProbe.h"

#include "postkit/Logger.h"
#include "support/FuzzScratchFolder.h"
#include "support/MediaLibraryLimits.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    static const std::string sLogPath = fuzz_support::FuzzScratchFolder::Path() + "/probe.log";
    fuzz_support::LimitMediaLibraryAllocations();
    // The probe's failure lines go to a log, as in the engine: a new one per input keeps it small.
    // FFmpeg's own complaints about broken media are only noise here.
    fuzz_support::FuzzScratchFolder::Empty();
    postkit::ILogger::CreateInstance(sLogPath, postkit::LOG_LEVEL_DEBUG);
    av_log_set_level(AV_LOG_QUIET);
    const std::string sMediaPath =
        fuzz_support::FuzzScratchFolder::WriteFile("media", pData, uiSize);
    if (sMediaPath.empty()) {
        return 0;
    }

    soundalign::MediaInfo tInfo{};
    soundalign::CMediaProbe().GetMediaInfoInternal(sMediaPath, tInfo);
    // Also after a failure: the record then holds what the probe filled before it stopped.
    const std::string sJson = soundalign::CJsonDocuments().GetJson(tInfo);
    return static_cast<int>(sJson.size() & 0);
}

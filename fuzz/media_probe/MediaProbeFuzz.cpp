// Probes arbitrary bytes as a media file, as a media-information request does, and writes what
// the probe filled as the media-information document. The probe reads files only (their size
// and the file's existence come from the path), so each input is written to one private file.
#include "soundalign/CJsonDocuments.h"
#include "soundalign/CMediaProbe.h"

#include "support/FuzzScratchFolder.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    static const std::string sMediaPath = fuzz_support::FuzzScratchFolder::Path() + "/media";
    FILE* pFile = std::fopen(sMediaPath.c_str(), "wb");
    if (pFile == nullptr) {
        return 0;
    }
    std::fwrite(pData, 1, uiSize, pFile);
    std::fclose(pFile);

    soundalign::MediaInfo tInfo{};
    soundalign::CMediaProbe().GetMediaInfoInternal(sMediaPath, tInfo);
    // Also after a failure: the record then holds what the probe filled before it stopped.
    const std::string sJson = soundalign::CJsonDocuments().GetJson(tInfo);
    return static_cast<int>(sJson.size() & 0);
}

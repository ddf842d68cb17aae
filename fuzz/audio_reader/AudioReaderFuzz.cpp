// Feeds arbitrary bytes to the audio reader as a media file and reads them to their end at the
// fingerprinter's format, as the fingerprint calculator does: each input is written to one
// private file and opened by its path, through the local-file rules of the engine's own reads.
#include "soundalign/FFmpegAudioReader.h"

#include "support/FuzzScratchFolder.h"
#include "support/MediaLibraryLimits.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    fuzz_support::LimitMediaLibraryAllocations();
    const std::string sMediaPath =
        fuzz_support::FuzzScratchFolder::WriteFile("media", pData, uiSize);
    chromaprint::FFmpegAudioReader tReader;
    tReader.SetOutputSampleRate(11025);
    tReader.SetOutputChannels(1);
    if (sMediaPath.empty() || !tReader.Open(sMediaPath)) {
        return 0;
    }
    int64_t iChecksum = 0;
    while (!tReader.IsFinished()) {
        const int16_t* pSamples = nullptr;
        size_t uiFrames = 0;
        if (!tReader.Read(&pSamples, &uiFrames)) {
            break;
        }
        // Touch every sample handed out, so a buffer shorter than claimed is caught.
        for (size_t uiFrame = 0; uiFrame < uiFrames; ++uiFrame) {
            iChecksum += pSamples[uiFrame];
        }
    }
    return static_cast<int>(iChecksum & 0);
}

// Feeds arbitrary bytes to the audio reader as media and reads them to their end at the
// fingerprinter's format, as the fingerprint calculator does. The bytes go in from memory, which
// keeps a file write and the file protocol out of every run.
#include "soundalign/FFmpegAudioReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    chromaprint::FFmpegAudioReader tReader;
    tReader.SetOutputSampleRate(11025);
    tReader.SetOutputChannels(1);
    if (!tReader.OpenMemory(pData, uiSize)) {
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

// Feeds arbitrary bytes to the audio reader as a media file and reads it to its end at the
// fingerprinter's format, as the fingerprint calculator does.
#include "soundalign/FFmpegAudioReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// One private file per process, in the temporary folder, removed at exit.
const std::string& InputPath() {
    static const std::string sPath = [] {
        const char* pszTemporary = std::getenv("TMPDIR");
        std::string sTemplate =
            std::string(pszTemporary != nullptr ? pszTemporary : "/tmp") + "/fuzz-audio-XXXXXX";
        const int iDescriptor = mkstemp(sTemplate.data());
        if (iDescriptor < 0) {
            std::abort();
        }
        close(iDescriptor);
        static struct Remover {
            std::string sPath;
            ~Remover() { std::remove(sPath.c_str()); }
        } tRemover{sTemplate};
        return sTemplate;
    }();
    return sPath;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize) {
    FILE* pFile = std::fopen(InputPath().c_str(), "wb");
    if (pFile == nullptr) {
        return 0;
    }
    std::fwrite(pData, 1, uiSize, pFile);
    std::fclose(pFile);

    chromaprint::FFmpegAudioReader tReader;
    tReader.SetOutputSampleRate(11025);
    tReader.SetOutputChannels(1);
    if (!tReader.Open(InputPath())) {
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

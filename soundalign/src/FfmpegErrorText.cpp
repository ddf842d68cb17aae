/*
 * Appends FFmpeg's readable text for an error code to a failure message, and the build setting
 * decides which codes get text.
 */
#include "FfmpegErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace chromaprint {

void AppendFfmpegErrorText(std::string& rsText, int iFfmpegCode) {
    char szText[64] = {};
    const bool bKnown = av_strerror(iFfmpegCode, szText, sizeof(szText)) == 0;
#ifdef SOUNDALIGN_SINGLE_LIBRARY
    // Any negative code gets text, whether or not av_strerror recognised it; bKnown is computed
    // but not used here.
    const bool bAppend = iFfmpegCode < 0;
    static_cast<void>(bKnown);
#else
    const bool bAppend = bKnown;
#endif
    if (bAppend) {
        rsText += " (";
        rsText += szText;
        rsText += ")";
    }
}

} // namespace chromaprint

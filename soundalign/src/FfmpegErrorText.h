// Appends FFmpeg's description of an error code to a failure text.
#pragma once

#include <string>

namespace chromaprint {

// Appends " (<FFmpeg's text>)" to rsText: for any code FFmpeg knows, or in the single-library
// build for every negative code.
void AppendFfmpegErrorText(std::string& rsText, int iFfmpegCode);

} // namespace chromaprint

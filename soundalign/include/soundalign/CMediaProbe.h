// Reads a media file's duration, size, picture, frame rate, audio format, codecs, container and
// timecode with FFmpeg.
#pragma once

#include "soundalign/SoundalignTypes.h"

#include <string>

namespace soundalign {

// Stateless; the engine owns one and calls it on its worker thread.
class CMediaProbe {
public:
    // Fills a_tInfo from the file at the UTF-8 path a_sPath. Returns SOUNDALIGN_STATUS_SUCCESS,
    // or with one ERROR log line: SOUNDALIGN_STATUS_FILE_NOT_FOUND (nothing at the path),
    // SOUNDALIGN_STATUS_OPEN_FAILED (not openable as media; a FIFO or a device is refused
    // unopened), SOUNDALIGN_STATUS_NO_STREAM_INFO, SOUNDALIGN_STATUS_NO_STREAM (no audio or no
    // video stream). On failure a_tInfo keeps what was filled before the failing step. Only local
    // files are opened.
    SOUNDALIGN_STATUS_E GetMediaInfoInternal(const std::string& a_sPath, MediaInfo& a_tInfo) const;
};

} // namespace soundalign

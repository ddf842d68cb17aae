// Which local paths the engine hands to FFmpeg, and the one way it opens them: shared by the media
// probe, the fingerprint calculator and the audio reader so that all three treat a path alike.
#pragma once

#include <string>

struct AVFormatContext;

namespace soundalign {

// What stands at a path, links followed.
enum class LocalPathKind {
    Missing,
    RegularFile,
    Folder,
    // A FIFO, a device or a socket: opening or reading one may wait for good.
    Other,
};

// Looks at the UTF-8 path without opening it.
LocalPathKind KindOfLocalPath(const std::string& sPath);

// Opens the local file at the UTF-8 path for demuxing. The path always names a file, also when it
// reads like a URL ("clip:one.m4a", "http:x"), and nothing inside the media may open anything but
// local files. A path of kind Other is refused with AVERROR(EINVAL) before anything opens it; a
// folder is left to FFmpeg, which refuses it in its own words. Returns FFmpeg's result: 0 with
// *ppContext owning the opened input, or a negative error code with *ppContext null.
int OpenLocalMediaInput(const std::string& sPath, AVFormatContext** ppContext);

} // namespace soundalign

#include "LocalMediaInput.h"

#include <QFileInfo>
#include <QString>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cerrno>

namespace soundalign {

namespace {

// Media are read through FFmpeg's file protocol only, and the path goes over with an explicit
// "file:" prefix: a relative name holding ":" is not read as a protocol, a path such as "http:..."
// or "concat:..." cannot reach the network or other files, and nested opens (playlists,
// references) inherit the whitelist.
constexpr const char* kProtocolWhitelist = "file";
constexpr const char* kFileProtocolPrefix = "file:";

} // namespace

LocalPathKind KindOfLocalPath(const std::string& sPath) {
    const QFileInfo tInfo(QString::fromStdString(sPath));
    if (!tInfo.exists()) {
        return LocalPathKind::Missing;
    }
    if (tInfo.isFile()) {
        return LocalPathKind::RegularFile;
    }
    return tInfo.isDir() ? LocalPathKind::Folder : LocalPathKind::Other;
}

int OpenLocalMediaInput(const std::string& sPath, AVFormatContext** ppContext) {
    *ppContext = nullptr;
    if (KindOfLocalPath(sPath) == LocalPathKind::Other) {
        return AVERROR(EINVAL);
    }
    AVDictionary* pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", kProtocolWhitelist, 0);
    const std::string sUrl = kFileProtocolPrefix + sPath;
    const int iResult = avformat_open_input(ppContext, sUrl.c_str(), nullptr, &pOptions);
    av_dict_free(&pOptions);
    return iResult;
}

} // namespace soundalign

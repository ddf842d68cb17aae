/*
 * Reads a local media file's container and stream parameters with FFmpeg and fills a MediaInfo
 * from them. GetMediaInfoInternal opens the input, reads the stream info and picks the best audio
 * and video streams. Only when both exist does it hand them to FillMediaInfo, so a_tInfo is left
 * untouched on every failure. The opened input is owned by an InputPtr and closed on every return.
 */
#include "soundalign/CMediaProbe.h"

#include "LocalMediaInput.h"
#include "MediaProbeRules.h"

#include "postkit/Logger.h"

#include <QFileInfo>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <cstring>
#include <memory>

namespace soundalign {

namespace {

// The metadata key of a timecode, matched byte for byte (an upper-case "TIMECODE" is not taken).
constexpr const char* kTimecodeKey = "timecode";

struct InputCloser {
    // avformat_close_input needs the address of the pointer, so the deleter passes the address of
    // its own copy, which the call clears.
    void operator()(AVFormatContext* a_pContext) const { avformat_close_input(&a_pContext); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

// Single-library builds give a fixed text instead of av_strerror's message; otherwise the message
// is cut to fit 63 characters.
std::string ErrorText(int a_iError) {
#ifdef SOUNDALIGN_SINGLE_LIBRARY
    (void)a_iError;
    return "UNKNOWN ERROR";
#else
    char szText[64] = {};
    av_strerror(a_iError, szText, sizeof(szText));
    return szText;
#endif
}

// The value of the first entry named exactly "timecode", or nullptr.
const char* FindTimecode(const AVDictionary* a_pMetadata) {
    const AVDictionaryEntry* pEntry = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so the loop walks all of them.
    // av_dict_get compares keys without regard to case, hence the exact strcmp here.
    while ((pEntry = av_dict_get(a_pMetadata, "", pEntry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        if (std::strcmp(pEntry->key, kTimecodeKey) == 0) {
            return pEntry->value;
        }
    }
    return nullptr;
}

void FillMediaInfo(const std::string& a_sPath, const AVFormatContext& a_tInput,
                   const AVStream& a_tVideo, const AVStream& a_tAudio, MediaInfo& a_tInfo) {
    const AVCodecParameters& tVideoParameters = *a_tVideo.codecpar;
    const AVCodecParameters& tAudioParameters = *a_tAudio.codecpar;

    a_tInfo.uiDurationInMillis =
        probe_rules::DurationInMillis(a_tVideo.duration, a_tVideo.time_base, a_tInput.duration);
    a_tInfo.i64FileSizeInBytes = QFileInfo(QString::fromStdString(a_sPath)).size();
    a_tInfo.sContainerName = a_tInput.iformat->name;
    a_tInfo.iVideoWidth = tVideoParameters.width;
    a_tInfo.iVideoHeight = tVideoParameters.height;
    // Stream parameters carry no decoder frame rate: the stream's own rates are the source.
    a_tInfo.dFrameRateInFps =
        probe_rules::FramesPerSecond(a_tVideo.avg_frame_rate, a_tVideo.r_frame_rate);
    a_tInfo.sVideoCodecName = avcodec_get_name(tVideoParameters.codec_id);
    a_tInfo.iAudioChannels = tAudioParameters.ch_layout.nb_channels;
    a_tInfo.iAudioSamplingRateInHz = tAudioParameters.sample_rate;
    a_tInfo.sAudioCodecName = avcodec_get_name(tAudioParameters.codec_id);

    // The container's timecode, when it has one, wins over the video stream's.
    const char* pTimecode = FindTimecode(a_tInput.metadata);
    if (pTimecode == nullptr) {
        pTimecode = FindTimecode(a_tVideo.metadata);
    }
    // With no timecode in either place, sTimeCode keeps whatever value it had.
    if (pTimecode != nullptr) {
        a_tInfo.sTimeCode = pTimecode;
    }
}

} // namespace

SOUNDALIGN_STATUS_E CMediaProbe::GetMediaInfoInternal(const std::string& a_sPath,
                                                      MediaInfo& a_tInfo) const {
    const char* pPath = a_sPath.c_str();
    // A FIFO or a device passes here and is refused when opened, as any file that is not media.
    if (KindOfLocalPath(a_sPath) == LocalPathKind::Missing) {
        POSTKIT_LOG(postkit::LOG_LEVEL_ERROR, "File does not exist:%s", pPath);
        return SOUNDALIGN_STATUS_FILE_NOT_FOUND;
    }

    AVFormatContext* pOpened = nullptr;
    int iResult = OpenLocalMediaInput(a_sPath, &pOpened);
    // Wrapped before the result is checked, so anything that was opened is also closed on the
    // error returns.
    const InputPtr pInput(pOpened);
    if (iResult < 0) {
        POSTKIT_LOG(postkit::LOG_LEVEL_ERROR, "Could not open the input file.%s,%s",
                    ErrorText(iResult).c_str(), pPath);
        return SOUNDALIGN_STATUS_OPEN_FAILED;
    }

    iResult = avformat_find_stream_info(pInput.get(), nullptr);
    if (iResult < 0) {
        POSTKIT_LOG(postkit::LOG_LEVEL_ERROR, "Could not find stream information in the file.%s,%s",
                    ErrorText(iResult).c_str(), pPath);
        return SOUNDALIGN_STATUS_NO_STREAM_INFO;
    }

    // Audio is checked first, so a file with neither stream reports the missing audio. Both
    // failures return NO_STREAM, and the negative index is the FFmpeg error shown in the log.
    const int iAudioIndex =
        av_find_best_stream(pInput.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (iAudioIndex < 0) {
        POSTKIT_LOG(postkit::LOG_LEVEL_ERROR, "Could not find any audio stream in the file.%s,%s",
                    ErrorText(iAudioIndex).c_str(), pPath);
        return SOUNDALIGN_STATUS_NO_STREAM;
    }
    const int iVideoIndex =
        av_find_best_stream(pInput.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (iVideoIndex < 0) {
        POSTKIT_LOG(postkit::LOG_LEVEL_ERROR, "Could not find any video stream in the file.%s,%s",
                    ErrorText(iVideoIndex).c_str(), pPath);
        return SOUNDALIGN_STATUS_NO_STREAM;
    }

    FillMediaInfo(a_sPath, *pInput, *pInput->streams[iVideoIndex], *pInput->streams[iAudioIndex],
                  a_tInfo);
    return SOUNDALIGN_STATUS_SUCCESS;
}

} // namespace soundalign

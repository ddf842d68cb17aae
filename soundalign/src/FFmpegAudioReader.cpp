#include "soundalign/FFmpegAudioReader.h"

#include "AudioConverter.h"
#include "CodecKinds.h"
#include "DecodeAhead.h"
#include "FfmpegErrorText.h"
#include "LocalMediaInput.h"

#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace chromaprint {

namespace {

// A packet's presentation time in ms, truncated toward zero. Kept signed and 64-bit: a stream
// that starts before time 0 (kept in the single-library build) must not wrap around at 0.
int64_t PacketTimeMs(int64_t iTimestamp, AVRational tTimeBase) {
    const double dMs = static_cast<double>(iTimestamp) * 1000.0 *
                       (static_cast<double>(tTimeBase.num) / static_cast<double>(tTimeBase.den));
    if (!(dMs > static_cast<double>(std::numeric_limits<int64_t>::min()) &&
          dMs < static_cast<double>(std::numeric_limits<int64_t>::max()))) {
        return 0; // no time stamp at all
    }
    return static_cast<int64_t>(dMs);
}

bool NeedsConversion(const AVFrame& tFrame, int iOutputSampleRate, int iOutputChannels) {
    return tFrame.format != AV_SAMPLE_FMT_S16 || tFrame.sample_rate != iOutputSampleRate ||
           tFrame.ch_layout.nb_channels != iOutputChannels;
}

// Whether decoding the codec costs more than converting its output: then the conversion runs on
// the reading thread, beside the fingerprinting, rather than after the decoding on one thread.
// Plain PCM costs next to nothing to decode.
bool DecodingOutweighsConversion(AVCodecID eCodec) {
    return !IsPlainPcm(eCodec);
}

// Copies the samples of a decoded frame into a frame with buffers of its own, reused while the
// frames keep their format and size. False when the buffers cannot be had.
bool CopyDecodedFrame(const AVFrame& tFrom, DecodedFramePtr& rTo) {
    if (!rTo) {
        rTo.reset(av_frame_alloc());
        if (!rTo) {
            return false;
        }
    }
    AVFrame& rCopy = *rTo;
    if (rCopy.buf[0] == nullptr || rCopy.format != tFrom.format ||
        rCopy.nb_samples != tFrom.nb_samples ||
        av_channel_layout_compare(&rCopy.ch_layout, &tFrom.ch_layout) != 0) {
        av_frame_unref(&rCopy);
        rCopy.format = tFrom.format;
        rCopy.nb_samples = tFrom.nb_samples;
        if (av_channel_layout_copy(&rCopy.ch_layout, &tFrom.ch_layout) < 0 ||
            av_frame_get_buffer(&rCopy, 0) < 0) {
            return false;
        }
    }
    rCopy.sample_rate = tFrom.sample_rate;
    rCopy.pts = tFrom.pts;
    return av_frame_copy(&rCopy, &tFrom) >= 0;
}

// Largest packet asked of a demuxer that lets its packet size be chosen (WAV's).
constexpr int64_t kLargePacketBytes = 65536;

// Asks for large packets where the demuxer allows it: a PCM stream then takes far fewer steps,
// and each step costs as much as copying its samples. Only where packet boundaries cannot change
// which samples are read: no window, and no time stamps before 0 (such packets are skipped).
void AskForLargePackets(AVFormatContext& rContext, const AVStream& rStream, bool bWindowed) {
    if (bWindowed || rStream.start_time == AV_NOPTS_VALUE || rStream.start_time < 0 ||
        rContext.iformat->priv_class == nullptr) {
        return;
    }
    // Demuxers without the setting ignore it.
    av_opt_set_int(rContext.priv_data, "max_size", kLargePacketBytes, 0);
}

} // namespace

void FFmpegAudioReader::FormatContextCloser::operator()(AVFormatContext* pContext) const {
    avformat_close_input(&pContext);
}

void FFmpegAudioReader::CodecContextFreer::operator()(AVCodecContext* pContext) const {
    avcodec_free_context(&pContext);
}

void FFmpegAudioReader::PacketFreer::operator()(AVPacket* pPacket) const {
    av_packet_free(&pPacket);
}

FFmpegAudioReader::FFmpegAudioReader() : m_pPacket(av_packet_alloc()) {
    av_log_set_level(AV_LOG_QUIET);
}

FFmpegAudioReader::~FFmpegAudioReader() {
    Close();
}

bool FFmpegAudioReader::Fail(const char* pszText, int iFfmpegCode) {
    m_sError = pszText;
    AppendFfmpegErrorText(m_sError, iFfmpegCode);
    Close();
    return false;
}

bool FFmpegAudioReader::Open(const std::string& sPath, uint32_t uiStartMs, uint32_t uiLengthMs) {
    Close();
    m_tSkips = DecodeSkips();
    m_uiWindowStartMs = uiStartMs;
    m_uiWindowLengthMs = uiLengthMs;
    if (!m_pPacket) {
        return Fail("Could not allocate a packet", AVERROR(ENOMEM));
    }

    AVFormatContext* pFormatContext = nullptr;
    const int iResult = soundalign::OpenLocalMediaInput(sPath, &pFormatContext);
    return OpenStreams(pFormatContext, iResult);
}

bool FFmpegAudioReader::OpenStreams(AVFormatContext* pFormatContext, int iOpenResult) {
    if (iOpenResult < 0) {
        return Fail("Could not open the input file", iOpenResult);
    }
    m_pFormatContext.reset(pFormatContext);

    int iResult = avformat_find_stream_info(pFormatContext, nullptr);
    if (iResult < 0) {
        return Fail("Coud not find stream information in the file", iResult);
    }

    const AVCodec* pDecoder = nullptr;
    iResult = av_find_best_stream(pFormatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &pDecoder, 0);
    if (iResult < 0) {
        return Fail("Could not find any audio stream in the file", iResult);
    }
    m_iStreamIndex = iResult;
    // The demuxer skips the packets of discarded streams (often without reading them), so a
    // video track costs next to nothing. Packets of other streams are still filtered on read for
    // demuxers that hand them out regardless.
    for (unsigned int uiStream = 0; uiStream < pFormatContext->nb_streams; ++uiStream) {
        pFormatContext->streams[uiStream]->discard =
            static_cast<int>(uiStream) == m_iStreamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
    const AVStream* pStream = pFormatContext->streams[m_iStreamIndex];
    AskForLargePackets(*pFormatContext, *pStream,
                       m_uiWindowStartMs != 0 || m_uiWindowLengthMs != 0);

    m_pCodecContext.reset(avcodec_alloc_context3(pDecoder));
    if (!m_pCodecContext) {
        return Fail("Could not open the codec", AVERROR(ENOMEM));
    }
    AVCodecContext* pCodecContext = m_pCodecContext.get();
    iResult = avcodec_parameters_to_context(pCodecContext, pStream->codecpar);
    if (iResult >= 0) {
        pCodecContext->pkt_timebase = pStream->time_base;
        pCodecContext->request_sample_fmt = AV_SAMPLE_FMT_S16;
        iResult = avcodec_open2(pCodecContext, pDecoder, nullptr);
    }
    if (iResult < 0) {
        return Fail("Could not open the codec", iResult);
    }
    if (pCodecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&pCodecContext->ch_layout, pCodecContext->ch_layout.nb_channels);
    }

    if (m_iOutputSampleRate == 0) {
        m_iOutputSampleRate = pCodecContext->sample_rate;
    }
    if (m_iOutputChannels == 0) {
        m_iOutputChannels = pCodecContext->ch_layout.nb_channels;
    }
    if (pCodecContext->sample_fmt != AV_SAMPLE_FMT_S16 ||
        pCodecContext->ch_layout.nb_channels != m_iOutputChannels ||
        pCodecContext->sample_rate != m_iOutputSampleRate) {
        m_pConverter = AudioConverter::Create(pCodecContext->sample_fmt, pCodecContext->sample_rate,
                                              pCodecContext->ch_layout, m_iOutputSampleRate,
                                              m_iOutputChannels);
        if (!m_pConverter) {
            m_sError = "Could not create an audio converter instance";
            Close();
            return false;
        }
    } else {
        m_pConverter.reset();
    }

    m_bOpened = true;
    m_bFinished = false;
    m_iGotFrame = 0;
    m_bPacketPending = false;
    m_uiDecodeCount = 0;
    m_iFirstDecodeError = 0;
    m_bDecodedAudio = false;
    m_uiFailuresInARow = 0;
    return true;
}

void FFmpegAudioReader::Close() {
    // The decoding thread uses the decoder and the input: it ends before they go.
    if (m_pDecodeAhead) {
        m_pDecodeAhead->Stop();
    }
    m_bDecodingAhead = false;
    m_bDecodingInline = false;
    m_bConvertOnReader = false;
    m_bInputEnded = false;
    if (m_pInlineStep) {
        // Decoding starts afresh with the next open.
        m_pInlineStep->eKind = DecodeStep::Kind::NoFrame;
        m_pInlineStep->pFrame.reset();
    }
    m_pCodecContext.reset();
    m_pFormatContext.reset();
    if (m_pPacket) {
        av_packet_unref(m_pPacket.get());
    }
    m_bPacketPending = false;
    m_bOpened = false;
    m_iStreamIndex = -1;
    m_uiWindowStartMs = 0;
    m_uiWindowLengthMs = 0;
    m_iTimeOriginMs = 0;
    m_bTimeOriginSet = false;
}

bool FFmpegAudioReader::FetchPacket(std::string& rsError) {
    AVPacket* pPacket = m_pPacket.get();
    const AVStream* pStream = nullptr;
    for (;;) {
        av_packet_unref(pPacket);
        const int iResult = av_read_frame(m_pFormatContext.get(), pPacket);
        if (iResult == AVERROR_EOF) {
            m_bInputEnded = true;
            return true;
        }
        if (iResult < 0) {
            rsError = "Error reading from the audio source";
            AppendFfmpegErrorText(rsError, iResult);
            return false;
        }
        if (pPacket->stream_index != m_iStreamIndex) {
            continue;
        }
#ifndef SOUNDALIGN_SINGLE_LIBRARY
        // Priming packets before the start, and packets without a time stamp, carry no usable
        // position (the "no time stamp" marker is negative too).
        if (pPacket->pts < 0 || pPacket->dts < 0) {
            continue;
        }
#endif
        if (pStream == nullptr) {
            pStream = m_pFormatContext->streams[m_iStreamIndex];
        }
        const int64_t iTimeMs = PacketTimeMs(pPacket->pts, pStream->time_base);
        if (!m_bTimeOriginSet) {
            m_iTimeOriginMs = iTimeMs;
            m_bTimeOriginSet = true;
        } else {
            const int64_t iIntoWindow =
                iTimeMs - m_iTimeOriginMs - static_cast<int64_t>(m_uiWindowStartMs);
            if (iIntoWindow < 0) {
                continue;
            }
            if (m_uiWindowLengthMs != 0 && iIntoWindow >= m_uiWindowLengthMs) {
                av_packet_unref(pPacket);
                m_bInputEnded = true;
                return true;
            }
        }
        if (pPacket->size <= 0) {
            continue;
        }
        m_bPacketPending = true;
        return true;
    }
}

bool FFmpegAudioReader::TolerateDecodeError(int iResult, std::string& rsError) {
    // Before any audio, only the very first decode call may fail, once (a stream cut in
    // mid-frame): a file that decodes to nothing is not audio.
    if (!m_bDecodedAudio && m_iFirstDecodeError == 0 && m_uiDecodeCount < 2) {
        m_iFirstDecodeError = iResult;
        return true;
    }
    std::string sError = "Error decoding audio frame";
    AppendFfmpegErrorText(sError, iResult);
    if (!m_bDecodedAudio) {
        rsError = std::move(sError);
        return false;
    }
    // The decoder has dropped the packet; what follows may decode again (a tag between two
    // joined files, a cut last packet).
    if (m_tSkips.uiPackets++ == 0) {
        m_tSkips.sFirstError = std::move(sError);
    }
    if (++m_uiFailuresInARow == kMostFailuresInARow) {
        // Nothing decodes any more: the stream ends here, with the decoder drained.
        m_tSkips.bEndedReading = true;
        m_bInputEnded = true;
        m_bPacketPending = false;
        av_packet_unref(m_pPacket.get());
        avcodec_send_packet(m_pCodecContext.get(), nullptr);
    }
    return true;
}

bool FFmpegAudioReader::Read(const int16_t** ppData, size_t* pFrames) {
    if (!m_bOpened || IsFinished()) {
        return false;
    }
    return HandOn(NextStep(), ppData, pFrames);
}

bool FFmpegAudioReader::HandOn(const DecodeStep& rStep, const int16_t** ppData, size_t* pFrames) {
    m_bFinished = rStep.bInputEnded;
    m_iGotFrame = rStep.eKind == DecodeStep::Kind::Block ? 1 : 0;
    switch (rStep.eKind) {
    case DecodeStep::Kind::Block:
        if (m_bConvertOnReader) {
            m_pConverter.reset(); // the decoding thread left it to this one (see ConvertFrame)
        }
        *ppData = rStep.pData;
        *pFrames = rStep.uiFrames;
        return true;
    case DecodeStep::Kind::Decoded:
        return ConvertOnReader(rStep, ppData, pFrames);
    case DecodeStep::Kind::End:
        // Where this thread converts, it drains the converter after the end too.
        return !m_bConvertOnReader || ConvertOnReader(rStep, ppData, pFrames);
    case DecodeStep::Kind::NoFrame:
        return true;
    case DecodeStep::Kind::Failed:
        break;
    }
    m_sError = rStep.sError.empty() ? "Error decoding audio frame" : rStep.sError;
    return false;
}

const DecodeStep& FFmpegAudioReader::NextStep() {
    if (!m_bDecodingAhead && !m_bDecodingInline) {
        if (!m_pDecodeAhead) {
            m_pDecodeAhead = std::make_unique<DecodeAhead>();
        }
        // A reader that may use a second processor for a costly codec converts beside the
        // fingerprinting, not after the decoding.
        m_bConvertOnReader =
            m_bConvertBesideAllowed && DecodingOutweighsConversion(m_pCodecContext->codec_id);
        m_bDecodingAhead = m_pDecodeAhead->Start([this](DecodeStep& rStep) { MakeStep(rStep); });
        m_bDecodingInline = !m_bDecodingAhead;
        if (m_bDecodingInline) {
            m_bConvertOnReader = false; // never written while the decoding thread reads it
        }
    }
    if (m_bDecodingAhead) {
        return m_pDecodeAhead->Next();
    }
    if (!m_pInlineStep) {
        m_pInlineStep = std::make_unique<DecodeStep>();
    }
    // A drained decoder stays drained: the last step is not made again.
    if (!m_pInlineStep->IsLast()) {
        MakeStep(*m_pInlineStep);
    } else {
        m_pInlineStep->uiFrames = 0;
    }
    return *m_pInlineStep;
}

void FFmpegAudioReader::MakeStep(DecodeStep& rStep) {
    rStep.pData = nullptr;
    rStep.uiFrames = 0;
    rStep.sError.clear();
    DecodeNext(rStep);
    if (rStep.eKind == DecodeStep::Kind::Block) {
        ConvertFrame(rStep);
    } else if (rStep.eKind == DecodeStep::Kind::End && !m_bConvertOnReader) {
        FlushConverter(rStep);
    }
}

void FFmpegAudioReader::DecodeNext(DecodeStep& rStep) {
    const auto fnStep = [&](DecodeStep::Kind eKind) {
        rStep.eKind = eKind;
        rStep.bInputEnded = m_bInputEnded;
    };
    AVCodecContext* pCodecContext = m_pCodecContext.get();
    bool bSentPacket = false;
    for (;;) {
        if (!rStep.pFrame) {
            rStep.pFrame.reset(av_frame_alloc());
            if (!rStep.pFrame) {
                rStep.sError = "Error decoding audio frame";
                AppendFfmpegErrorText(rStep.sError, AVERROR(ENOMEM));
                return fnStep(DecodeStep::Kind::Failed);
            }
        }
        int iResult = avcodec_receive_frame(pCodecContext, rStep.pFrame.get());
        if (iResult == 0) {
            m_bDecodedAudio = true;
            m_uiFailuresInARow = 0;
            return fnStep(DecodeStep::Kind::Block);
        }
        if (iResult == AVERROR_EOF) {
            return fnStep(DecodeStep::Kind::End);
        }
        if (iResult != AVERROR(EAGAIN)) {
            if (!TolerateDecodeError(iResult, rStep.sError)) {
                return fnStep(DecodeStep::Kind::Failed);
            }
            continue;
        }
        if (bSentPacket) {
            // The packet just decoded gave no frame yet.
            return fnStep(DecodeStep::Kind::NoFrame);
        }
        if (!m_bPacketPending && !m_bInputEnded && !FetchPacket(rStep.sError)) {
            return fnStep(DecodeStep::Kind::Failed);
        }
        // At the end of input (or of the window) an empty packet drains the decoder.
        ++m_uiDecodeCount;
        iResult = avcodec_send_packet(pCodecContext, m_bPacketPending ? m_pPacket.get() : nullptr);
        if (iResult == AVERROR(EAGAIN)) {
            continue;
        }
        m_bPacketPending = false;
        av_packet_unref(m_pPacket.get());
        if (iResult < 0 && iResult != AVERROR_EOF) {
            if (!TolerateDecodeError(iResult, rStep.sError)) {
                return fnStep(DecodeStep::Kind::Failed);
            }
            continue;
        }
        m_iFirstDecodeError = 0;
        bSentPacket = true;
    }
}

void FFmpegAudioReader::ConvertFrame(DecodeStep& rStep) {
    const AVFrame& tFrame = *rStep.pFrame;
    if (!NeedsConversion(tFrame, m_iOutputSampleRate, m_iOutputChannels)) {
        // Whatever the converter held of earlier frames is dropped; where the reading thread
        // converts, the converter is its own and it drops it when it takes this step.
        if (!m_bConvertOnReader) {
            m_pConverter.reset();
        }
        rStep.pData = reinterpret_cast<const int16_t*>(tFrame.data[0]);
        rStep.uiFrames = static_cast<size_t>(tFrame.nb_samples);
        return;
    }
    if (m_bConvertOnReader) {
        CopyForReader(rStep);
        return;
    }
    const int16_t* pConverted = nullptr;
    const int iConverted = ConvertSamples(tFrame, &pConverted, rStep.sError);
    // The frame is used up: its buffer goes back to the decoder from the decoding thread.
    av_frame_unref(rStep.pFrame.get());
    if (iConverted < 0) {
        FailStep(rStep, nullptr);
        return;
    }
    KeepSamples(rStep, pConverted, iConverted);
}

int FFmpegAudioReader::ConvertSamples(const AVFrame& tFrame, const int16_t** ppConverted,
                                      std::string& rsError) {
    // The format may change within a stream (a broadcast switching from stereo to surround):
    // the converter follows every frame.
    if (!m_pConverter || !m_pConverter->Accepts(tFrame)) {
        m_pConverter =
            AudioConverter::Create(static_cast<AVSampleFormat>(tFrame.format), tFrame.sample_rate,
                                   tFrame.ch_layout, m_iOutputSampleRate, m_iOutputChannels);
        if (!m_pConverter) {
            rsError = "Could not create an audio converter instance";
            return -1;
        }
    }
    return m_pConverter->Convert(tFrame, ppConverted, rsError);
}

void FFmpegAudioReader::CopyForReader(DecodeStep& rStep) {
    const bool bCopied = CopyDecodedFrame(*rStep.pFrame, rStep.pDecoded);
    av_frame_unref(rStep.pFrame.get());
    if (!bCopied) {
        rStep.sError = "Error decoding audio frame";
        AppendFfmpegErrorText(rStep.sError, AVERROR(ENOMEM));
        FailStep(rStep, nullptr);
        return;
    }
    rStep.eKind = DecodeStep::Kind::Decoded;
}

bool FFmpegAudioReader::ConvertOnReader(const DecodeStep& rStep, const int16_t** ppData,
                                        size_t* pFrames) {
    if (rStep.eKind == DecodeStep::Kind::End && !m_pConverter) {
        return true;
    }
    const int16_t* pConverted = nullptr;
    const int iConverted = rStep.eKind == DecodeStep::Kind::Decoded
                               ? ConvertSamples(*rStep.pDecoded, &pConverted, m_sError)
                               : m_pConverter->Flush(&pConverted, m_sError);
    if (iConverted < 0) {
        return false;
    }
    // After the end the caller comes back once more for whatever the resampler still held.
    m_iGotFrame = rStep.eKind == DecodeStep::Kind::Decoded || iConverted > 0 ? 1 : 0;
    if (m_iGotFrame != 0) {
        *ppData = pConverted;
        *pFrames = static_cast<size_t>(iConverted);
    }
    return true;
}

void FFmpegAudioReader::FlushConverter(DecodeStep& rStep) {
    if (!m_pConverter) {
        return;
    }
    const int16_t* pFlushed = nullptr;
    const int iFlushed = m_pConverter->Flush(&pFlushed, rStep.sError);
    if (iFlushed < 0) {
        FailStep(rStep, nullptr);
    } else if (iFlushed > 0) {
        // The caller comes back once more for whatever the resampler still holds.
        rStep.eKind = DecodeStep::Kind::Block;
        KeepSamples(rStep, pFlushed, iFlushed);
    }
}

void FFmpegAudioReader::KeepSamples(DecodeStep& rStep, const int16_t* pSamples, int iFrames) {
    const size_t uiCount = static_cast<size_t>(iFrames) * static_cast<size_t>(m_iOutputChannels);
    rStep.tSamples.assign(pSamples, pSamples + uiCount);
    rStep.pData = rStep.tSamples.data();
    rStep.uiFrames = static_cast<size_t>(iFrames);
}

void FFmpegAudioReader::FailStep(DecodeStep& rStep, const char* pszText) {
    rStep.eKind = DecodeStep::Kind::Failed;
    if (pszText != nullptr) {
        rStep.sError = pszText;
    }
}

} // namespace chromaprint

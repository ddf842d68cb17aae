// Decoding a long file in two halves at once: while the reader decodes the first half, a second
// decoder (SecondHalfDecoding) starts a little before the middle and converts the rest. The reader
// hands out its own output up to a join point past the start of the second half's, checks there
// that both give the very same samples for a while, and then hands out the second half's output
// instead of decoding on. When they differ, or anything about the second half fails before the
// join, the reader simply decodes on by itself: the output never depends on the split.
#include "soundalign/FFmpegAudioReader.h"

#include "CodecKinds.h"
#include "DecodeAhead.h"
#include "FFmpegAudioReaderHalves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace chromaprint {

namespace {

// Shorter files are not worth a second decoder.
constexpr double kMinimumSplitSeconds = 30.0;
// The second half's output is kept whole until the first half is done; it gets at most this much.
constexpr double kMaximumSecondHalfBytes = 32.0 * 1024 * 1024;
// Decoded audio the second decoder warms up on before its output starts, in seconds: its state
// (an MP3 decoder's bit reservoir and overlapping windows) must be the sequential decoder's.
constexpr int kWarmUpSeconds = 1;
// Output frames between the start of the second half's output and the join (the resampler's
// filter settles on its first few frames), and output frames compared at the join.
constexpr size_t kJoinMargin = 2048;
constexpr size_t kCompareFrames = 2048;
// Output frames handed out per read of the second half.
constexpr size_t kHandOutFrames = 4096;

// Codecs whose decoder carries nothing from frame to frame beyond the last few frames, so that a
// second decoder warmed up on a second of audio gives exactly what the first gives.
bool DecodesAloneAfterWarmUp(AVCodecID eCodec) {
    return eCodec == AV_CODEC_ID_MP3 || IsPlainPcm(eCodec);
}

int64_t AlignUp(int64_t iValue, int64_t iStep) {
    return (iValue + iStep - 1) / iStep * iStep;
}

// Drops the first iSamples samples of a decoded frame in place.
void DropFrameStart(AVFrame& rFrame, int iSamples) {
    const auto eFormat = static_cast<AVSampleFormat>(rFrame.format);
    const bool bPlanar = av_sample_fmt_is_planar(eFormat) != 0;
    const int iChannels = rFrame.ch_layout.nb_channels;
    const int iPlanes = bPlanar ? iChannels : 1;
    const int iBytes = iSamples * av_get_bytes_per_sample(eFormat) * (bPlanar ? 1 : iChannels);
    for (int iPlane = 0; iPlane < iPlanes; ++iPlane) {
        rFrame.extended_data[iPlane] += iBytes;
    }
    if (rFrame.extended_data != rFrame.data) {
        for (int iPlane = 0; iPlane < std::min(iPlanes, AV_NUM_DATA_POINTERS); ++iPlane) {
            rFrame.data[iPlane] += iBytes;
        }
    }
    rFrame.nb_samples -= iSamples;
}

} // namespace

bool FFmpegAudioReader::IsReadingSecondHalf() const {
    return m_pJoin && m_pJoin->bJoined;
}

FFmpegAudioReader::DecodeSkips FFmpegAudioReader::GetDecodeSkips() const {
    // The halves join only where the first half skipped nothing.
    return IsReadingSecondHalf() ? m_pJoin->pSecondHalf->GetDecodeSkips() : m_tSkips;
}

void FFmpegAudioReader::StartSecondHalf(const std::string& sPath) {
    const AVFormatContext* pFormatContext = m_pFormatContext.get();
    const AVStream* pStream = pFormatContext->streams[m_iStreamIndex];
    const double dSeconds = static_cast<double>(pFormatContext->duration) / AV_TIME_BASE;
    const bool bSeekable =
        pFormatContext->pb != nullptr && (pFormatContext->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0;
    if (!m_bSplitAllowed || m_uiWindowStartMs != 0 || m_uiWindowLengthMs != 0 || !bSeekable ||
        !DecodesAloneAfterWarmUp(pStream->codecpar->codec_id) ||
        pFormatContext->duration == AV_NOPTS_VALUE || dSeconds < kMinimumSplitSeconds) {
        return;
    }
    const double dOutputBytesPerSecond = 2.0 * m_iOutputSampleRate * m_iOutputChannels;
    const double dSecondHalfSeconds =
        std::min(dSeconds / 2, kMaximumSecondHalfBytes / dOutputBytesPerSecond);
    SecondHalfDecoding::Plan tPlan;
    tPlan.sPath = sPath;
    tPlan.iOutputSampleRate = m_iOutputSampleRate;
    tPlan.iOutputChannels = m_iOutputChannels;
    tPlan.iSeekTimestamp =
        av_rescale_q(static_cast<int64_t>((dSeconds - dSecondHalfSeconds) * AV_TIME_BASE),
                     AV_TIME_BASE_Q, pStream->time_base);
    if (pStream->start_time != AV_NOPTS_VALUE) {
        tPlan.iSeekTimestamp += pStream->start_time;
    }
    tPlan.uiExpectedFrames =
        static_cast<size_t>((dSecondHalfSeconds + kWarmUpSeconds) * m_iOutputSampleRate);
    m_pJoin = std::make_unique<HalvesJoin>();
    m_pJoin->uiWaitFrom =
        static_cast<uint64_t>((dSeconds - dSecondHalfSeconds) / 2 * m_iOutputSampleRate);
    m_pJoin->pSecondHalf = SecondHalfDecoding::Start(tPlan);
    if (!m_pJoin->pSecondHalf) {
        m_pJoin.reset();
    }
}

bool FFmpegAudioReader::ReadJoining(const int16_t** ppData, size_t* pFrames) {
    HalvesJoin& rJoin = *m_pJoin;
    if (rJoin.bJoined) {
        return ReadSecondHalf(ppData, pFrames);
    }
    if (!rJoin.pSecondHalf) {
        // The halves did not join: what was held back goes out first, then decoding goes on.
        if (!rJoin.tHeld.empty()) {
            rJoin.tHandOut.swap(rJoin.tHeld);
            rJoin.tHeld.clear();
            return HandOutOwn(ppData, pFrames);
        }
        if (rJoin.pHeldStep && !rJoin.bHeldStepGiven) {
            rJoin.bHeldStepGiven = true;
            return HandOn(*rJoin.pHeldStep, ppData, pFrames);
        }
        m_pJoin.reset();
        return Read(ppData, pFrames);
    }
    return ReadUpToTheJoin(NextStep(), ppData, pFrames);
}

bool FFmpegAudioReader::ReadUpToTheJoin(const DecodeStep& rStep, const int16_t** ppData,
                                        size_t* pFrames) {
    HalvesJoin& rJoin = *m_pJoin;
    if (rStep.eKind == DecodeStep::Kind::NoFrame) {
        return HandOn(rStep, ppData, pFrames);
    }
    const bool bPlainBlock = rStep.eKind == DecodeStep::Kind::Block && !rStep.bInputEnded;
    if (!rJoin.bOriginGiven && bPlainBlock && rStep.iTimestamp != AV_NOPTS_VALUE) {
        rJoin.pSecondHalf->SetOrigin(rStep.iTimestamp);
        rJoin.bOriginGiven = true;
        rJoin.iOrigin = rStep.iTimestamp;
        rJoin.iSampleRate = rStep.iDecodedSampleRate;
    }
    if (bPlainBlock) {
        FollowFirstHalf(rStep);
    }
    const bool bMustKnowTheJoin = rJoin.uiFramesOut + rStep.uiFrames > rJoin.uiWaitFrom;
    if (rJoin.iSecondHalfFirst < 0) {
        rJoin.iSecondHalfFirst = bMustKnowTheJoin ? rJoin.pSecondHalf->WaitForFirstOutputFrame()
                                                  : rJoin.pSecondHalf->GetFirstOutputFrame();
    }
    const int64_t iSecondHalfFirst = rJoin.iSecondHalfFirst;
    const uint64_t uiJoin = iSecondHalfFirst < 0
                                ? std::numeric_limits<uint64_t>::max()
                                : static_cast<uint64_t>(iSecondHalfFirst) + kJoinMargin;
    if (!bPlainBlock || !rJoin.bOriginGiven || rJoin.bFirstHalfBroken ||
        (bMustKnowTheJoin && iSecondHalfFirst < 0) || rJoin.uiFramesOut > uiJoin) {
        // The end, a failure, an unplaceable first frame, a skipped packet or a jump in time, or
        // a second half that failed to start, before the join: no second half.
        m_pJoin.reset();
        return HandOn(rStep, ppData, pFrames);
    }
    if (rJoin.uiFramesOut + rStep.uiFrames <= uiJoin) {
        rJoin.uiFramesOut += rStep.uiFrames;
        return HandOn(rStep, ppData, pFrames);
    }
    // This block reaches the join: its part before the join goes out, the rest is compared.
    const size_t uiChannels = static_cast<size_t>(m_iOutputChannels);
    const size_t uiBefore = static_cast<size_t>(uiJoin - rJoin.uiFramesOut);
    rJoin.tHandOut.assign(rStep.pData, rStep.pData + uiBefore * uiChannels);
    rJoin.tHeld.assign(rStep.pData + uiBefore * uiChannels,
                       rStep.pData + rStep.uiFrames * uiChannels);
    HoldFirstHalfPastTheJoin();
    const size_t uiSecondHalfJoin = static_cast<size_t>(uiJoin) - iSecondHalfFirst;
    if (HalvesMatchFrom(uiSecondHalfJoin)) {
        rJoin.bJoined = true;
        rJoin.uiSecondHalfNext = uiSecondHalfJoin;
        rJoin.tHeld.clear();
    } else {
        rJoin.pSecondHalf.reset();
    }
    return HandOutOwn(ppData, pFrames);
}

void FFmpegAudioReader::HoldFirstHalfPastTheJoin() {
    HalvesJoin& rJoin = *m_pJoin;
    const size_t uiChannels = static_cast<size_t>(m_iOutputChannels);
    while (rJoin.tHeld.size() < kCompareFrames * uiChannels) {
        const DecodeStep& rStep = NextStep();
        if (rStep.eKind == DecodeStep::Kind::NoFrame) {
            continue;
        }
        if (rStep.eKind != DecodeStep::Kind::Block || rStep.bInputEnded) {
            // Kept to be handed on after the held samples: the halves cannot be compared.
            auto pHeldStep = std::make_unique<DecodeStep>();
            pHeldStep->eKind = rStep.eKind;
            pHeldStep->bInputEnded = rStep.bInputEnded;
            pHeldStep->sError = rStep.sError;
            pHeldStep->tSamples.assign(rStep.pData, rStep.pData + rStep.uiFrames * uiChannels);
            pHeldStep->pData = pHeldStep->tSamples.data();
            pHeldStep->uiFrames = rStep.uiFrames;
            rJoin.pHeldStep = std::move(pHeldStep);
            return;
        }
        FollowFirstHalf(rStep);
        rJoin.tHeld.insert(rJoin.tHeld.end(), rStep.pData,
                           rStep.pData + rStep.uiFrames * uiChannels);
    }
}

void FFmpegAudioReader::FollowFirstHalf(const DecodeStep& rStep) {
    HalvesJoin& rJoin = *m_pJoin;
    if (!rJoin.bOriginGiven || rJoin.bFirstHalfBroken) {
        return;
    }
    // Time stamps are whole ticks of the time base, each rounded on its own: one may be off by a
    // tick and a sample, a jump is more.
    const AVRational tTimeBase = m_pFormatContext->streams[m_iStreamIndex]->time_base;
    const double dTicksPerSample = static_cast<double>(tTimeBase.den) /
                                   (static_cast<double>(tTimeBase.num) * rJoin.iSampleRate);
    const double dExpected = static_cast<double>(rJoin.iOrigin) +
                             static_cast<double>(rJoin.iDecodedSamples) * dTicksPerSample;
    rJoin.bFirstHalfBroken =
        m_tSkips.uiPackets > 0 || rStep.iDecodedSampleRate != rJoin.iSampleRate ||
        rStep.iTimestamp == AV_NOPTS_VALUE ||
        std::fabs(static_cast<double>(rStep.iTimestamp) - dExpected) > 1.0 + dTicksPerSample;
    rJoin.iDecodedSamples += rStep.iDecodedSamples;
}

bool FFmpegAudioReader::HalvesMatchFrom(size_t uiSecondHalfFrame) {
    HalvesJoin& rJoin = *m_pJoin;
    const size_t uiChannels = static_cast<size_t>(m_iOutputChannels);
    if (rJoin.bFirstHalfBroken || rJoin.tHeld.size() < kCompareFrames * uiChannels) {
        return false;
    }
    std::vector<int16_t> tSecondHalf;
    for (size_t uiCompared = 0; uiCompared < kCompareFrames;) {
        const size_t uiCopied = rJoin.pSecondHalf->Copy(uiSecondHalfFrame + uiCompared,
                                                        kCompareFrames - uiCompared, tSecondHalf);
        if (uiCopied == 0 || !std::equal(tSecondHalf.begin(), tSecondHalf.end(),
                                         rJoin.tHeld.begin() + static_cast<std::ptrdiff_t>(
                                                                   uiCompared * uiChannels))) {
            return false;
        }
        uiCompared += uiCopied;
    }
    // Where the second half skipped a packet the first half decoded, they part after the join.
    return !rJoin.pSecondHalf->SkippedBefore(uiSecondHalfFrame + kCompareFrames);
}

bool FFmpegAudioReader::ReadSecondHalf(const int16_t** ppData, size_t* pFrames) {
    HalvesJoin& rJoin = *m_pJoin;
    const size_t uiCopied =
        rJoin.pSecondHalf->Copy(rJoin.uiSecondHalfNext, kHandOutFrames, rJoin.tHandOut);
    if (uiCopied > 0) {
        rJoin.uiSecondHalfNext += uiCopied;
        return HandOutOwn(ppData, pFrames);
    }
    m_bFinished = true;
    m_iGotFrame = 0;
    if (rJoin.pSecondHalf->Failed()) {
        m_sError = rJoin.pSecondHalf->GetError();
        return false;
    }
    return true;
}

bool FFmpegAudioReader::HandOutOwn(const int16_t** ppData, size_t* pFrames) {
    const std::vector<int16_t>& rSamples = m_pJoin->tHandOut;
    m_bFinished = false;
    m_iGotFrame = 1;
    *ppData = rSamples.data();
    *pFrames = rSamples.size() / static_cast<size_t>(m_iOutputChannels);
    return true;
}

bool FFmpegAudioReader::OpenSecondHalf(const std::string& sPath, int64_t iTimestamp) {
    m_bSplitAllowed = false;
    m_bDecodeOnOwnerThread = true;
    if (!Open(sPath)) {
        return false;
    }
    const int iResult =
        av_seek_frame(m_pFormatContext.get(), m_iStreamIndex, iTimestamp, AVSEEK_FLAG_BACKWARD);
    if (iResult < 0) {
        return Fail("Could not seek to the second half", iResult);
    }
    m_pSecondHalfStart = std::make_unique<SecondHalfStart>();
    return true;
}

void FFmpegAudioReader::SetSecondHalfOrigin(int64_t iTimestamp) {
    m_pSecondHalfStart->iOrigin = iTimestamp;
}

int64_t FFmpegAudioReader::GetSecondHalfFirstOutputFrame() const {
    return m_pSecondHalfStart->iFirstOutputFrame;
}

bool FFmpegAudioReader::SkipToSecondHalfStart(DecodeStep& rStep) {
    SecondHalfStart& rStart = *m_pSecondHalfStart;
    if (rStart.bReached) {
        return true;
    }
    AVFrame& rFrame = *rStep.pFrame;
    // The frame's first sample, counted from the whole file's first; it must be exact.
    const AVRational tTimeBase = m_pFormatContext->streams[m_iStreamIndex]->time_base;
    const int64_t iScale = int64_t{tTimeBase.num} * rFrame.sample_rate;
    if (rFrame.pts == AV_NOPTS_VALUE || rFrame.pts < rStart.iOrigin || iScale <= 0 ||
        rFrame.pts - rStart.iOrigin > std::numeric_limits<int64_t>::max() / iScale ||
        (rFrame.pts - rStart.iOrigin) * iScale % tTimeBase.den != 0) {
        FailStep(rStep, "Could not place the second half");
        return false;
    }
    const int64_t iSample = (rFrame.pts - rStart.iOrigin) * iScale / tTimeBase.den;
    if (rStart.iFirstSample < 0) {
        // The resampler repeats its pattern every iCycle input samples: starting on a multiple of
        // it puts every output sample where the whole file's resampler puts it.
        const int64_t iCommon = std::gcd(rFrame.sample_rate, m_iOutputSampleRate);
        const int64_t iCycle = rFrame.sample_rate / iCommon;
        rStart.iFirstSample =
            AlignUp(iSample + int64_t{kWarmUpSeconds} * rFrame.sample_rate, iCycle);
        rStart.iFirstOutputFrame = rStart.iFirstSample / iCycle * (m_iOutputSampleRate / iCommon);
    }
    if (iSample + rFrame.nb_samples <= rStart.iFirstSample) {
        av_frame_unref(&rFrame);
        rStep.eKind = DecodeStep::Kind::NoFrame;
        return false;
    }
    if (iSample < rStart.iFirstSample) {
        DropFrameStart(rFrame, static_cast<int>(rStart.iFirstSample - iSample));
    }
    rStart.bReached = true;
    return true;
}

} // namespace chromaprint

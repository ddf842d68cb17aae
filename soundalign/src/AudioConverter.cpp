/*
 * Wraps an FFmpeg resampler that turns decoded frames of one fixed input format, rate and layout
 * into interleaved signed 16-bit samples at the requested rate and channel count. Create checks
 * the rate, normalises an unspecified layout, then configures and initialises the resampler before
 * building the object. Accepts lets a caller check that a frame still matches before handing it to
 * Convert. Convert and Flush share one growing buffer, so the pointer they return holds only that
 * call's output, and Flush drains what the resampler delayed after the last Convert.
 */
#include "AudioConverter.h"

#include "FfmpegErrorText.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace chromaprint {

namespace {

// Copies a channel layout, substituting the default layout of its channel count when it names
// no channel order (some decoders and demuxers leave it unspecified).
int CopyEffectiveLayout(AVChannelLayout* pCopy, const AVChannelLayout& tLayout) {
    // For example, a two-channel layout with unspecified order becomes the default stereo layout,
    // so Accepts and Create judge such frames the same way.
    if (tLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(pCopy, tLayout.nb_channels);
        return 0;
    }
    return av_channel_layout_copy(pCopy, &tLayout);
}

// Applies the resampler settings, in the order the resampler expects them.
int ConfigureResampler(SwrContext* pResampler, AVSampleFormat eInputFormat, int iInputSampleRate,
                       const AVChannelLayout& tInputLayout, int iOutputSampleRate,
                       const AVChannelLayout& tOutputLayout) {
    int iResult = 0;
    // After a step fails, later results are ignored and the first negative code is returned; the
    // later calls themselves still run.
    const auto tryStep = [&iResult](int iStep) {
        if (iResult >= 0) {
            iResult = iStep;
        }
    };
    tryStep(av_opt_set_int(pResampler, "resampler", SWR_ENGINE_SWR, 0));
    tryStep(av_opt_set_int(pResampler, "filter_size", 16, 0));
    tryStep(av_opt_set_int(pResampler, "phase_shift", 8, 0));
    tryStep(av_opt_set_int(pResampler, "linear_interp", 1, 0));
    tryStep(av_opt_set_double(pResampler, "cutoff", 0.8, 0));
    // Input and output settings must be in place before swr_init reads them; the output format is
    // always S16.
    tryStep(av_opt_set_sample_fmt(pResampler, "isf", eInputFormat, 0));
    tryStep(av_opt_set_int(pResampler, "isr", iInputSampleRate, 0));
    tryStep(av_opt_set_chlayout(pResampler, "ichl", &tInputLayout, 0));
    tryStep(av_opt_set_sample_fmt(pResampler, "osf", AV_SAMPLE_FMT_S16, 0));
    tryStep(av_opt_set_int(pResampler, "osr", iOutputSampleRate, 0));
    tryStep(av_opt_set_chlayout(pResampler, "ochl", &tOutputLayout, 0));
    tryStep(swr_init(pResampler));
    return iResult;
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::Create(AVSampleFormat eInputFormat,
                                                       int iInputSampleRate,
                                                       const AVChannelLayout& tInputLayout,
                                                       int iOutputSampleRate, int iOutputChannels) {
    // For example, 500 Hz or 100,000,000 Hz returns null before anything is allocated.
    if (iInputSampleRate < kLowestInputSampleRate || iInputSampleRate > kHighestInputSampleRate) {
        return nullptr;
    }
    AVChannelLayout tInput{};
    AVChannelLayout tOutput{};
    if (CopyEffectiveLayout(&tInput, tInputLayout) < 0) {
        return nullptr;
    }
    // The default layout for the count, e.g. 1 gives mono and 2 gives stereo.
    av_channel_layout_default(&tOutput, iOutputChannels);
    SwrContext* pResampler = swr_alloc();
    std::unique_ptr<AudioConverter> pConverter;
    if (pResampler != nullptr && ConfigureResampler(pResampler, eInputFormat, iInputSampleRate,
                                                    tInput, iOutputSampleRate, tOutput) >= 0) {
        // The converter takes the resampler and keeps its own copy of the input layout, so both
        // local layouts are released below on every path.
        pConverter.reset(new AudioConverter(pResampler, eInputFormat, iInputSampleRate, tInput,
                                            iOutputChannels));
    } else {
        swr_free(&pResampler);
    }
    av_channel_layout_uninit(&tInput);
    av_channel_layout_uninit(&tOutput);
    return pConverter;
}

AudioConverter::AudioConverter(SwrContext* pResampler, AVSampleFormat eInputFormat,
                               int iInputSampleRate, const AVChannelLayout& tInputLayout,
                               int iOutputChannels)
    : m_pResampler(pResampler), m_eInputFormat(eInputFormat),
      m_iInputSampleRate(iInputSampleRate), m_tInputLayout{}, m_iOutputChannels(iOutputChannels) {
    av_channel_layout_copy(&m_tInputLayout, &tInputLayout);
}

AudioConverter::~AudioConverter() {
    // The buffer and layout are freed before the resampler; none of them depends on the others.
    av_freep(&m_pBuffer);
    av_channel_layout_uninit(&m_tInputLayout);
    swr_free(&m_pResampler);
}

bool AudioConverter::Accepts(const AVFrame& tFrame) const {
    if (tFrame.format != m_eInputFormat || tFrame.sample_rate != m_iInputSampleRate) {
        return false;
    }
    AVChannelLayout tFrameLayout{};
    if (CopyEffectiveLayout(&tFrameLayout, tFrame.ch_layout) < 0) {
        return false;
    }
    // The frame's layout is compared after the same normalisation Create applied, so an
    // unspecified frame layout matches the default layout stored for its channel count.
    const bool bSameLayout = av_channel_layout_compare(&tFrameLayout, &m_tInputLayout) == 0;
    av_channel_layout_uninit(&tFrameLayout);
    return bSameLayout;
}

bool AudioConverter::EnsureCapacity(int iSamples, std::string& rsError) {
    // The buffer only grows; a request that fits reuses it.
    if (iSamples <= m_iBufferCapacity) {
        return true;
    }
    // The old contents are dropped, which is fine because the buffer holds only the previous
    // call's output.
    av_freep(&m_pBuffer);
    // Zeroing the capacity first means a failed allocation leaves no buffer rather than a stale
    // size.
    m_iBufferCapacity = 0;
    // For example, 1024 needed samples get 8192; 10,000 get 10,000.
    const int iCapacity = std::max(iSamples, kMinimumBufferSamples);
    const int iResult =
        av_samples_alloc(&m_pBuffer, nullptr, m_iOutputChannels, iCapacity, AV_SAMPLE_FMT_S16, 1);
    if (iResult < 0) {
        rsError = "Couldn't allocate audio converter buffer";
        AppendFfmpegErrorText(rsError, iResult);
        return false;
    }
    m_iBufferCapacity = iCapacity;
    return true;
}

int AudioConverter::Convert(const AVFrame& tFrame, const int16_t** ppData, std::string& rsError) {
    // Upsampling yields more samples than went in, and the resampler may hold some back.
    const int iNeeded =
        std::max(tFrame.nb_samples, swr_get_out_samples(m_pResampler, tFrame.nb_samples));
    if (!EnsureCapacity(iNeeded, rsError)) {
        return -1;
    }
    // The full capacity is passed as the limit, so a buffer grown on an earlier call takes
    // everything the resampler offers.
    const int iConverted =
        swr_convert(m_pResampler, &m_pBuffer, m_iBufferCapacity,
                    const_cast<const uint8_t**>(tFrame.extended_data), tFrame.nb_samples);
    if (iConverted < 0) {
        rsError = "Couldn't convert audio";
        return -1;
    }
    *ppData = reinterpret_cast<const int16_t*>(m_pBuffer);
    return iConverted;
}

int AudioConverter::Flush(const int16_t** ppData, std::string& rsError) {
    // With zero input, the bound counts only the samples the resampler is holding.
    if (!EnsureCapacity(swr_get_out_samples(m_pResampler, 0), rsError)) {
        return -1;
    }
    // A null input with a count of 0 tells swr_convert to drain its held samples.
    const int iConverted = swr_convert(m_pResampler, &m_pBuffer, m_iBufferCapacity, nullptr, 0);
    if (iConverted < 0) {
        rsError = "Couldn't convert audio";
        return -1;
    }
    *ppData = reinterpret_cast<const int16_t*>(m_pBuffer);
    return iConverted;
}

} // namespace chromaprint

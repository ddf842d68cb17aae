// Converts decoded audio frames to interleaved signed 16-bit samples at a fixed output rate and
// channel count, into a buffer that grows with the frames and never shrinks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVFrame;
struct SwrContext;

namespace chromaprint {

class AudioConverter {
public:
    // Smallest buffer allocated, in samples per channel.
    static constexpr int kMinimumBufferSamples = 8192;
    // Highest input rate accepted: above every rate real audio decodes to (the densest DSD
    // streams decode to 2,822,400 Hz). The resampler's filter grows with the rate ratio, so a
    // file header claiming hundreds of megahertz would cost gigabytes and seconds to set up.
    static constexpr int kHighestInputSampleRate = 3072000;
    // Lowest input rate accepted: below every rate real audio is stored at (telephony's 8000 Hz,
    // old speech codecs' 2000 Hz). A header claiming a few hertz would turn each input sample
    // into thousands of output samples: minutes and gigabytes for a small file.
    static constexpr int kLowestInputSampleRate = 1000;

    // A converter from the given input format to the output; null when the resampler refuses or
    // the input rate is not between kLowestInputSampleRate and kHighestInputSampleRate.
    static std::unique_ptr<AudioConverter> Create(AVSampleFormat eInputFormat, int iInputSampleRate,
                                                  const AVChannelLayout& tInputLayout,
                                                  int iOutputSampleRate, int iOutputChannels);
    ~AudioConverter();

    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Whether frames of this format, rate and channel layout are what the converter was built for.
    bool Accepts(const AVFrame& tFrame) const;

    // Converts one frame. Returns the number of output frames (written at *ppData), or -1 with a
    // description in rsError.
    int Convert(const AVFrame& tFrame, const int16_t** ppData, std::string& rsError);

    // Drains the samples the resampler still holds; return as for Convert.
    int Flush(const int16_t** ppData, std::string& rsError);

    int GetBufferCapacity() const { return m_iBufferCapacity; }

private:
    AudioConverter(SwrContext* pResampler, AVSampleFormat eInputFormat, int iInputSampleRate,
                   const AVChannelLayout& tInputLayout, int iOutputChannels);
    bool EnsureCapacity(int iSamples, std::string& rsError);

    SwrContext* m_pResampler;
    AVSampleFormat m_eInputFormat;
    int m_iInputSampleRate;
    AVChannelLayout m_tInputLayout;
    int m_iOutputChannels;
    uint8_t* m_pBuffer = nullptr;
    int m_iBufferCapacity = 0;
};

} // namespace chromaprint

// Decodes the best audio stream of a media file into blocks of interleaved signed 16-bit samples
// at the sample rate and channel count its owner asks for, optionally within a time window.
// Decoding (and converting, unless the decoder is the costlier part) runs a little ahead on a
// thread of its own while the owner's thread consumes the blocks; the reader itself is used from
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace chromaprint {

class AudioConverter;
class DecodeAhead;
struct DecodeStep;

class FFmpegAudioReader {
public:
    FFmpegAudioReader();
    ~FFmpegAudioReader();

    FFmpegAudioReader(const FFmpegAudioReader&) = delete;
    FFmpegAudioReader& operator=(const FFmpegAudioReader&) = delete;

    // The format handed out by Read; 0 means: the decoded stream's own value, taken at Open.
    void SetOutputSampleRate(int iSampleRate) { m_iOutputSampleRate = iSampleRate; }
    void SetOutputChannels(int iChannels) { m_iOutputChannels = iChannels; }
    int GetOutputSampleRate() const { return m_iOutputSampleRate; }
    int GetOutputChannels() const { return m_iOutputChannels; }

    // Whether a costly codec's audio may be converted on the owner's thread, beside its own work,
    // while the decoding thread decodes on (the default); otherwise the decoding thread converts
    // too. A reader working beside others on a pool of threads turns it off: the processors are
    // theirs already. Taken at the first Read after Open.
    void SetConvertBesideDecoding(bool bAllowed) { m_bConvertBesideAllowed = bAllowed; }

    // Opens a local media file (UTF-8 path, always a file name, never a URL) and its best audio
    // stream; a FIFO or a device is refused unopened. The window starts uiStartMs after the first
    // usable packet and lasts uiLengthMs (0: to the end). Closes whatever was open first. On
    // failure returns false, leaves a description in GetError and holds nothing open.
    bool Open(const std::string& sPath, uint32_t uiStartMs = 0, uint32_t uiLengthMs = 0);

    // Hands out the next block: *ppData points at *pFrames frames (one sample per channel each),
    // valid until the next call. A packet that gives no audio returns true and leaves both
    // outputs untouched. Returns false on failure (see GetError) and once IsFinished is true.
    bool Read(const int16_t** ppData, size_t* pFrames);

    // Releases the decoder and the input; the converter stays for the next file.
    void Close();

    // True once the input has been read to its end (or past the window) and drained.
    bool IsFinished() const { return m_bFinished && m_iGotFrame == 0; }

    const std::string& GetError() const { return m_sError; }

    // Packets that could not be decoded once the stream had given audio are skipped, as a plain
    // decode would skip a stray tag or a cut last packet; a long run of them ends the stream.
    struct DecodeSkips {
        uint64_t uiPackets = 0;
        // The description of the first failure.
        std::string sFirstError;
        // Reading stopped at a run of kMostFailuresInARow failures.
        bool bEndedReading = false;
    };
    static constexpr unsigned kMostFailuresInARow = 64;
    // What was skipped since the last Open; complete once the input is finished or failed.
    const DecodeSkips& GetDecodeSkips() const { return m_tSkips; }

private:
    struct FormatContextCloser {
        void operator()(AVFormatContext* pContext) const;
    };
    struct CodecContextFreer {
        void operator()(AVCodecContext* pContext) const;
    };
    struct PacketFreer {
        void operator()(AVPacket* pPacket) const;
    };

    bool Fail(const char* pszText, int iFfmpegCode);
    // The part of opening that follows the demuxer's open, whose result is iOpenResult.
    bool OpenStreams(AVFormatContext* pFormatContext, int iOpenResult);

    // The decode-and-convert loop, run ahead on the decoding thread (or on the owner's thread
    // when no thread could be started): one pass per call, as Read hands it on.
    const DecodeStep& NextStep();
    bool HandOn(const DecodeStep& rStep, const int16_t** ppData, size_t* pFrames);
    void MakeStep(DecodeStep& rStep);
    void DecodeNext(DecodeStep& rStep);
    bool FetchPacket(std::string& rsError);
    // Skips the packet that failed (after audio), keeps a tolerated first failure pending, or
    // sets the error text and returns false.
    bool TolerateDecodeError(int iResult, std::string& rsError);
    void ConvertFrame(DecodeStep& rStep);
    void FlushConverter(DecodeStep& rStep);
    // Converts with the converter for the frame's format, made anew when the format changed: the
    // number of output frames, at *ppConverted, or -1 with rsError set.
    int ConvertSamples(const AVFrame& tFrame, const int16_t** ppConverted, std::string& rsError);
    // Where the reading thread converts: the decoding thread copies a frame that needs converting
    // into the step and gives the decoder its buffer back at once; the reading thread converts
    // the copy (a Decoded step), and drains the converter at the end (the End step).
    void CopyForReader(DecodeStep& rStep);
    bool ConvertOnReader(const DecodeStep& rStep, const int16_t** ppData, size_t* pFrames);
    void KeepSamples(DecodeStep& rStep, const int16_t* pSamples, int iFrames);
    // Marks the step failed, with pszText as its error unless null (the text is already set).
    static void FailStep(DecodeStep& rStep, const char* pszText);

    std::unique_ptr<AudioConverter> m_pConverter;
    std::unique_ptr<AVFormatContext, FormatContextCloser> m_pFormatContext;
    std::unique_ptr<AVCodecContext, CodecContextFreer> m_pCodecContext;
    std::unique_ptr<DecodeAhead> m_pDecodeAhead;
    // The step the owner's thread makes when it decodes itself.
    std::unique_ptr<DecodeStep> m_pInlineStep;
    bool m_bConvertBesideAllowed = true;
    // Whether the decoding thread runs for the open input, or the owner's thread decodes.
    bool m_bDecodingAhead = false;
    bool m_bDecodingInline = false;
    // Whether the reading thread converts what the decoding thread decodes (set before the
    // decoding thread starts).
    bool m_bConvertOnReader = false;
    std::unique_ptr<AVPacket, PacketFreer> m_pPacket;
    int m_iStreamIndex = -1;
    std::string m_sError;
    // Input read to its end, as the owner last saw it and as the decode loop has seen it.
    bool m_bFinished = false;
    bool m_bInputEnded = false;
    bool m_bOpened = false;
    // A frame was handed out last time, so more may follow even after the end of input.
    int m_iGotFrame = 0;
    // The current packet was accepted but not yet taken by the decoder.
    bool m_bPacketPending = false;
    int m_iOutputSampleRate = 0;
    int m_iOutputChannels = 0;
    uint64_t m_uiDecodeCount = 0;
    int m_iFirstDecodeError = 0;
    // The decoder has given audio since the open; failures since its last frame; what was skipped.
    bool m_bDecodedAudio = false;
    unsigned m_uiFailuresInARow = 0;
    DecodeSkips m_tSkips;
    uint32_t m_uiWindowStartMs = 0;
    uint32_t m_uiWindowLengthMs = 0;
    // Time of the first usable packet; the window is measured from it.
    int64_t m_iTimeOriginMs = 0;
    bool m_bTimeOriginSet = false;
};

} // namespace chromaprint

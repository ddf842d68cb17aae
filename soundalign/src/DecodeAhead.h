// Runs an audio decode-and-convert loop on a thread of its own, a bounded number of blocks ahead
// of the reader that hands the blocks on, so that decoding overlaps with fingerprinting. Decoded
// frames are released where they were decoded: what crosses between the threads is converted
// blocks or, where the decoder costs more than the conversion, copies of the decoded samples for
// the reader to convert. Every step's storage is reused, so steady decoding allocates nothing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFrame;

namespace chromaprint {

struct DecodedFrameFreer {
    void operator()(AVFrame* pFrame) const;
};
using DecodedFramePtr = std::unique_ptr<AVFrame, DecodedFrameFreer>;

// One pass of the decode loop: what a read hands on to its caller.
struct DecodeStep {
    enum class Kind {
        Block,   // a block of output samples, possibly the converter's last ones after the end
        Decoded, // decoded samples for the reading thread to convert, in pDecoded
        NoFrame, // a packet went to the decoder and gave no audio yet
        End,     // the decoder and the converter are drained
        Failed,  // reading, decoding or converting failed; sError says why
    };
    Kind eKind = Kind::NoFrame;
    // A Block's interleaved samples: in tSamples, or in pFrame when no conversion was needed.
    const int16_t* pData = nullptr;
    size_t uiFrames = 0;
    // The input had been read to its end (or past the window) when this step was made.
    bool bInputEnded = false;
    std::string sError;
    // Storage kept from one use of the step to the next.
    DecodedFramePtr pFrame;
    DecodedFramePtr pDecoded; // a frame with buffers of its own, not the decoder's
    std::vector<int16_t> tSamples;

    bool IsLast() const { return eKind == Kind::End || eKind == Kind::Failed; }
    // Bytes of audio the step's storage holds (its samples and both frames' buffers).
    size_t HeldBytes() const;
    // Gives back the storage of a step that will not be read again.
    void ReleaseStorage();
};

class DecodeAhead {
public:
    // Bytes of audio made ahead of the reader at most, beyond the one step that passes it: a few
    // seconds of ordinary audio, whatever the size of each step. A stream whose packets convert
    // to megabytes each (a tiny sample rate upsampled) must not hold one such step per slot.
    static constexpr size_t kBytesAhead = 8u << 20;

    // Fills the step it is given with the next pass of the loop (the step's storage is reused).
    using StepMaker = std::function<void(DecodeStep&)>;

    DecodeAhead();
    ~DecodeAhead();

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts calling fnMakeStep on a new thread until it makes a last step; false when no thread
    // could be started (the caller then decodes itself).
    bool Start(StepMaker fnMakeStep);

    // The next step in the order they were made, waiting for it; it stays valid until the next
    // call of Next or Stop. Once the last step was taken, that step again without a block: a
    // drained decoder stays drained.
    const DecodeStep& Next();

    // Ends the thread; steps not yet taken are dropped. The step maker is no longer called once
    // this returns.
    void Stop();

private:
    void Run(const StepMaker& fnMakeStep);
    // Whether the decoding thread may make another step (the mutex held).
    bool HasRoom() const;

    std::thread m_tThread;
    std::mutex m_tMutex;
    std::condition_variable m_tStepsReady;
    std::condition_variable m_tRoomFree;
    // A ring of steps: made ones wait from m_uiTaken to m_uiMade; the reader holds the one before
    // m_uiTaken until its next call, so the decoding thread never refills a step being read.
    std::vector<DecodeStep> m_tSteps;
    // HeldBytes of each step when it was made, and their sum over the steps not yet released.
    std::vector<size_t> m_tStepBytes;
    size_t m_uiBytesAhead = 0;
    size_t m_uiMade = 0;
    size_t m_uiTaken = 0;
    size_t m_uiReleased = 0;
    bool m_bStopping = false;
    bool m_bLastMade = false;
    bool m_bReaderWaiting = false;
    bool m_bDecoderWaiting = false;
    DecodeStep m_tAfterLast;
};

} // namespace chromaprint

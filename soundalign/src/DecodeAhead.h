// Runs an audio decode loop on a thread of its own, a bounded number of steps ahead of the
// reader that converts and consumes what it decoded, so that decoding overlaps with the rest.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct AVFrame;

namespace chromaprint {

struct DecodedFrameFreer {
    void operator()(AVFrame* pFrame) const;
};
using DecodedFramePtr = std::unique_ptr<AVFrame, DecodedFrameFreer>;

// One pass of the decode loop: what a read hands on to its caller.
struct DecodeStep {
    enum class Kind {
        Frame,   // a decoded frame
        NoFrame, // a packet went to the decoder and gave no frame yet
        End,     // the decoder is drained
        Failed,  // reading or decoding failed; sError says why
    };
    Kind eKind = Kind::NoFrame;
    DecodedFramePtr pFrame;
    // The input had been read to its end (or past the window) when this step was made.
    bool bInputEnded = false;
    std::string sError;

    bool IsLast() const { return eKind == Kind::End || eKind == Kind::Failed; }
};

class DecodeAhead {
public:
    using StepMaker = std::function<DecodeStep()>;

    DecodeAhead() = default;
    ~DecodeAhead();

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Starts calling fnMakeStep on a new thread until it gives a last step; false when no thread
    // could be started (the caller then decodes itself).
    bool Start(StepMaker fnMakeStep);

    // The next step in the order they were made, waiting for it. Once the last step was taken,
    // that step again (without a frame): a drained decoder stays drained.
    DecodeStep Next();

    // Ends the thread; steps not yet taken are dropped. The step maker is no longer called once
    // this returns.
    void Stop();

private:
    void Run(const StepMaker& fnMakeStep);

    std::thread m_tThread;
    std::mutex m_tMutex;
    std::condition_variable m_tStepReady;
    std::condition_variable m_tRoomFree;
    std::deque<DecodeStep> m_tSteps;
    bool m_bStopping = false;
    bool m_bLastMade = false;
    bool m_bReaderWaiting = false;
    bool m_bDecoderWaiting = false;
    DecodeStep::Kind m_eLastKind = DecodeStep::Kind::End;
    bool m_bLastInputEnded = false;
    std::string m_sLastError;
};

} // namespace chromaprint

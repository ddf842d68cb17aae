// Decodes and converts the second half of a long media file on a thread of its own while the
// reader decodes the first half, so that two processor cores share the work of one file. The
// reader joins this output to its own only after checking that both give the same samples there.
#pragma once

#include "SampleStore.h"
#include "soundalign/FFmpegAudioReader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace chromaprint {

class SecondHalfDecoding {
public:
    struct Plan {
        std::string sPath;
        int iOutputSampleRate = 0;
        int iOutputChannels = 0;
        // Where to seek, in the audio stream's time base; decoding starts a little after it.
        int64_t iSeekTimestamp = 0;
        // Output frames expected, to make room for them at once.
        size_t uiExpectedFrames = 0;
    };

    // Starts decoding on a new thread; null when no thread could be started.
    static std::unique_ptr<SecondHalfDecoding> Start(const Plan& rPlan);
    ~SecondHalfDecoding();

    SecondHalfDecoding(const SecondHalfDecoding&) = delete;
    SecondHalfDecoding& operator=(const SecondHalfDecoding&) = delete;

    // The time stamp of the first frame the whole file decodes to: sample positions count from
    // it. Decoding waits for it before it chooses where its output starts.
    void SetOrigin(int64_t iTimestamp);

    // The output frame of the whole file at which this output starts; -1 until it is chosen, and
    // for good when the decoding failed before.
    int64_t GetFirstOutputFrame() const;
    // As GetFirstOutputFrame, waiting until it is chosen or the decoding failed.
    int64_t WaitForFirstOutputFrame();

    // Copies uiCount output frames from uiFrom (counted from the first) to rOut, waiting for them;
    // fewer when the decoding ended first, 0 when it ended before uiFrom (Failed and GetError then
    // tell how).
    size_t Copy(size_t uiFrom, size_t uiCount, std::vector<int16_t>& rOut);

    bool Failed() const;
    std::string GetError() const;

    // Whether a packet that could not be decoded was skipped before output frame uiFrame (counted
    // from the first); known for the frames Copy has returned.
    bool SkippedBefore(size_t uiFrame) const;
    // The packets skipped in all; complete once Copy has returned the last frame.
    FFmpegAudioReader::DecodeSkips GetDecodeSkips() const;

private:
    explicit SecondHalfDecoding(const Plan& rPlan);
    void Run();
    // Reads the second half to its end; false with rsError on a failure.
    bool Decode(FFmpegAudioReader& rReader, std::string& rsError);
    bool Append(const int16_t* pData, size_t uiFrames, std::string& rsError);

    const Plan m_tPlan;
    std::thread m_tThread;
    mutable std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    bool m_bStopping = false;
    // Samples the reader waits for in all; 0 when it does not wait.
    size_t m_uiAwaitedSamples = 0;
    bool m_bOriginSet = false;
    int64_t m_iOrigin = 0;
    int64_t m_iFirstOutputFrame = -1;
    SampleStore m_tSamples;
    bool m_bEnded = false;
    bool m_bFailed = false;
    std::string m_sError;
    // The output frame before which the first packet was skipped; none until one is.
    size_t m_uiFirstSkipFrame = SIZE_MAX;
    FFmpegAudioReader::DecodeSkips m_tSkips;
};

} // namespace chromaprint

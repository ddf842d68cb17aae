// The state of decoding a file in two halves (FFmpegAudioReaderHalves.cpp): the reading side's,
// and the second decoder's start.
#pragma once

#include "DecodeAhead.h"
#include "SecondHalfDecoding.h"
#include "soundalign/FFmpegAudioReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace chromaprint {

struct FFmpegAudioReader::SecondHalfStart {
    // Time stamp of the whole file's first frame: decoded sample positions count from it.
    int64_t iOrigin = 0;
    // The decoded sample where conversion starts, and its output frame; -1 until chosen.
    int64_t iFirstSample = -1;
    int64_t iFirstOutputFrame = -1;
    bool bReached = false;
};

struct FFmpegAudioReader::HalvesJoin {
    std::unique_ptr<SecondHalfDecoding> pSecondHalf;
    bool bOriginGiven = false;
    // The first half's first time stamp and sample rate, and the samples decoded since: each
    // frame's time stamp must say where it lies, or the second half cannot be placed by its own.
    int64_t iOrigin = 0;
    int iSampleRate = 0;
    int64_t iDecodedSamples = 0;
    // The first half skipped a packet or jumped in time: the halves cannot join.
    bool bFirstHalfBroken = false;
    // The output frame where the second half's output starts, once it is known.
    int64_t iSecondHalfFirst = -1;
    bool bJoined = false;
    // From this output frame on, the first half waits to learn where the second half starts
    // rather than run past it: halfway to where the second decoder seeks.
    uint64_t uiWaitFrom = 0;
    // Output frames of the first half handed out so far.
    uint64_t uiFramesOut = 0;
    // The next output frame of the second half to hand out, counted from its first.
    size_t uiSecondHalfNext = 0;
    // Samples handed out from the reader's own storage.
    std::vector<int16_t> tHandOut;
    // The first half's output from the join on, held while the halves are compared, and the
    // step that ended the holding early; both are handed out when the halves do not join.
    std::vector<int16_t> tHeld;
    std::unique_ptr<DecodeStep> pHeldStep;
    bool bHeldStepGiven = false;
};

} // namespace chromaprint

// The reading side's state while a file is decoded in two halves (FFmpegAudioReaderHalves.cpp).
#pragma once

#include "DecodeAhead.h"
#include "SecondHalfDecoding.h"
#include "soundalign/FFmpegAudioReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace chromaprint {

struct FFmpegAudioReader::HalvesJoin {
    std::unique_ptr<SecondHalfDecoding> pSecondHalf;
    bool bOriginGiven = false;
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

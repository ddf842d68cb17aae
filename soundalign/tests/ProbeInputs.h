// ffmpeg arguments for the short generated files that the media probe's tests read.
#pragma once

#include "TestMedia.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace soundalign::test {

using Arguments = std::vector<std::string>;

inline Arguments Concat(std::initializer_list<Arguments> tParts) {
    Arguments tAll;
    for (const Arguments& tPart : tParts) {
        tAll.insert(tAll.end(), tPart.begin(), tPart.end());
    }
    return tAll;
}

// Half a second of a 64x48 test picture at the given frame rate ("25", "30000/1001").
inline Arguments VideoInput(const std::string& sRate = "25") {
    return {"-f", "lavfi", "-i", "testsrc=duration=0.5:size=64x48:rate=" + sRate};
}

// Half a second of a mono sine tone at the given sample rate.
inline Arguments AudioInput(int iSampleRate = 22050) {
    return {"-f", "lavfi", "-i",
            "sine=frequency=440:duration=0.5:sample_rate=" + std::to_string(iSampleRate)};
}

// Runs ffmpeg to write sPath ("file:" keeps a colon in the name from reading as a protocol).
inline void MakeMedia(const std::string& sPath, const Arguments& tArguments) {
    ASSERT_TRUE(RunFfmpeg(Concat({tArguments, {"file:" + sPath}}))) << sPath;
}

} // namespace soundalign::test

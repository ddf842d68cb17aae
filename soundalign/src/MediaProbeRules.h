// The probe's arithmetic on stream properties, kept apart from FFmpeg's I/O so it can be tested
// on values no real file carries.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace soundalign {
namespace probe_rules {

// The video duration in ms: the stream's own duration in its time base, else the container's
// (in AV_TIME_BASE units), else 0; clamped to the uint32 range. Missing values are
// AV_NOPTS_VALUE.
uint32_t DurationInMillis(int64_t a_i64StreamDuration, AVRational a_tStreamTimeBase,
                          int64_t a_i64ContainerDuration);

// Frames per second from the stream's average frame rate, else its real base frame rate, else
// 0.0: a rate with a zero numerator or denominator is skipped, so the result is always finite.
double FramesPerSecond(AVRational a_tAverageFrameRate, AVRational a_tRealBaseFrameRate);

} // namespace probe_rules
} // namespace soundalign

// Test media made at test time: a music-like, non-periodic signal written as WAV, and encodes of
// it through the ffmpeg command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundalign::test {

// Interleaved 16-bit samples of random chords of harmonic tones (with a little noise) drawn
// from a fixed seed: the same seed always gives the same signal, and no stretch of it repeats.
std::vector<int16_t> MakeMelody(uint32_t uiSeed, double dSeconds, int iSampleRate, int iChannels);

// Writes interleaved 16-bit samples as a PCM WAV file.
void WriteWav(const std::string& sPath, const std::vector<int16_t>& tSamples, int iSampleRate,
              int iChannels);

// Writes MakeMelody's signal as a WAV file.
void WriteMelodyWav(const std::string& sPath, uint32_t uiSeed, double dSeconds,
                    int iSampleRate = 44100, int iChannels = 2);

// Runs ffmpeg quietly with these arguments (after "-y"); true when it succeeded.
bool RunFfmpeg(const std::vector<std::string>& tArguments);

} // namespace soundalign::test

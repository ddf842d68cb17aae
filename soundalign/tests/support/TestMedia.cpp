/*
 * Builds a repeatable test signal and writes it as a 16-bit PCM WAV file, or runs the ffmpeg
 * command-line tool to make other encodings. MakeMelody draws every random choice from one seeded
 * generator, so the order of its draws fixes the signal. It builds a mono mix of short,
 * overlapping harmonic notes, adds noise, and copies each sample to every channel. WriteWav writes
 * that sample vector behind a 44-byte RIFF header, and WriteMelodyWav chains the two.
 */
#include "TestMedia.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

namespace soundalign::test {

namespace {

// Uniform value in [0, 1) from the generator's raw output, the same on every standard library.
double Unit(std::mt19937& rGenerator) {
    // Dividing the raw 32-bit output by 2^32 keeps the value below 1, so Unit(g) * 3 never reaches
    // 3.
    return rGenerator() / 4294967296.0;
}

// Writes the lowest iBytes bytes of uiValue, least significant first, whatever the host byte order
// is.
void WriteLittleEndian(std::ofstream& rStream, uint32_t uiValue, int iBytes) {
    for (int iByte = 0; iByte < iBytes; ++iByte) {
        rStream.put(static_cast<char>((uiValue >> (8 * iByte)) & 0xFFu));
    }
}

} // namespace

std::vector<int16_t> MakeMelody(uint32_t uiSeed, double dSeconds, int iSampleRate, int iChannels) {
    constexpr double kPi = 3.14159265358979323846;
    std::mt19937 tGenerator(uiSeed);
    const size_t uiFrames = static_cast<size_t>(dSeconds * iSampleRate);
    std::vector<double> tMono(uiFrames, 0.0);

    size_t uiStart = 0;
    while (uiStart < uiFrames) {
        // Each step lasts 0.12 to 0.5 s and holds 1 to 3 voices on notes 45 to 84, where 69 is 440
        // Hz (note 57 gives 220 Hz). The last step is cut off at uiFrames.
        const size_t uiLength = static_cast<size_t>((0.12 + 0.38 * Unit(tGenerator)) * iSampleRate);
        const int iVoices = 1 + static_cast<int>(Unit(tGenerator) * 3);
        for (int iVoice = 0; iVoice < iVoices; ++iVoice) {
            const int iMidiNote = 45 + static_cast<int>(Unit(tGenerator) * 40);
            const double dFrequency = 440.0 * std::pow(2.0, (iMidiNote - 69) / 12.0);
            const double dLevel = 0.1 + 0.15 * Unit(tGenerator);
            for (size_t uiFrame = 0; uiFrame < uiLength && uiStart + uiFrame < uiFrames;
                 ++uiFrame) {
                const double dTime = static_cast<double>(uiFrame) / iSampleRate;
                // The envelope rises linearly over the first 10 ms and then decays as exp(-3t).
                // Harmonic h gets amplitude 1/h.
                const double dEnvelope = std::min(1.0, dTime / 0.01) * std::exp(-3.0 * dTime);
                double dTone = 0.0;
                for (int iHarmonic = 1; iHarmonic <= 4; ++iHarmonic) {
                    dTone += std::sin(2.0 * kPi * dFrequency * iHarmonic * dTime) / iHarmonic;
                }
                tMono[uiStart + uiFrame] += dLevel * dEnvelope * dTone;
            }
        }
        // Voices of a step start together. They are added into tMono, so loud chords can pass 1
        // and are clamped below.
        uiStart += uiLength;
    }

    std::vector<int16_t> tSamples;
    tSamples.reserve(uiFrames * static_cast<size_t>(iChannels));
    for (double dValue : tMono) {
        // Noise is drawn only after all notes, so a change to the note draws also changes the
        // noise.
        const double dNoisy = dValue + 0.02 * (Unit(tGenerator) - 0.5);
        // After clamping to [-1, 1], samples stay within ±20000, well inside the int16 range.
        const auto iSample =
            static_cast<int16_t>(std::lround(std::clamp(dNoisy, -1.0, 1.0) * 20000.0));
        // Writes the same sample once per channel, which gives interleaved frames of identical
        // channels.
        tSamples.insert(tSamples.end(), static_cast<size_t>(iChannels), iSample);
    }
    return tSamples;
}

void WriteWav(const std::string& sPath, const std::vector<int16_t>& tSamples, int iSampleRate,
              int iChannels) {
    const uint32_t uiDataBytes = static_cast<uint32_t>(tSamples.size() * sizeof(int16_t));
    std::ofstream tStream(sPath, std::ios::binary);
    tStream.write("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus the data.
    WriteLittleEndian(tStream, 36 + uiDataBytes, 4);
    tStream.write("WAVEfmt ", 8);
    WriteLittleEndian(tStream, 16, 4);
    WriteLittleEndian(tStream, 1, 2); // PCM
    WriteLittleEndian(tStream, static_cast<uint32_t>(iChannels), 2);
    WriteLittleEndian(tStream, static_cast<uint32_t>(iSampleRate), 4);
    // Byte rate is rate × channels × 2, for example 44100 × 2 × 2 = 176400. The next field is the
    // 4-byte frame size.
    WriteLittleEndian(tStream, static_cast<uint32_t>(iSampleRate * iChannels * 2), 4);
    WriteLittleEndian(tStream, static_cast<uint32_t>(iChannels * 2), 2);
    WriteLittleEndian(tStream, 16, 2);
    tStream.write("data", 4);
    WriteLittleEndian(tStream, uiDataBytes, 4);
    for (int16_t iSample : tSamples) {
        // The cast to uint16_t keeps the two's-complement bits of negative samples.
        WriteLittleEndian(tStream, static_cast<uint16_t>(iSample), 2);
    }
}

void WriteMelodyWav(const std::string& sPath, uint32_t uiSeed, double dSeconds, int iSampleRate,
                    int iChannels) {
    WriteWav(sPath, MakeMelody(uiSeed, dSeconds, iSampleRate, iChannels), iSampleRate, iChannels);
}

bool RunFfmpeg(const std::vector<std::string>& tArguments) {
    QStringList tArgumentList{"-nostdin", "-v", "error", "-y"};
    for (const auto& sArgument : tArguments) {
        tArgumentList << QString::fromStdString(sArgument);
    }
    // QProcess::execute gives the exit code, or a negative value when ffmpeg cannot start or
    // crashes, so only a normal zero exit counts as success.
    return QProcess::execute(QStringLiteral("ffmpeg"), tArgumentList) == 0;
}

} // namespace soundalign::test

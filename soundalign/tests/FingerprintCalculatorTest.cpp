// Fingerprinting real media made at test time: offsets across containers and codecs, unrelated
// clips, missing files, folders and FIFOs, the cache, its modification-time rule and its shared
// fingerprints.
#include "LogFixture.h"
#include "TestMedia.h"
#include "WatchedFifo.h"
#include "soundalign/CFingerprintCalculator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace soundalign {
namespace {

namespace fs = std::filesystem;
using test::RunFfmpeg;

// Seed of the native clip's melody; the unrelated clips in UnrelatedClipsNeverMatch use seeds 1 to
// 3 and must not match it.
constexpr uint32_t kNativeSeed = 1234;
// Passed to ffmpeg as "-ss", so it must stay in step with kCutStartMs: 12.5 s × 1000 = 12500 ms.
constexpr const char* kCutStart = "12.5";
constexpr uint32_t kCutStartMs = 12500;
// Slack in milliseconds for EXPECT_NEAR on offsets: for a cut at 12500 any found offset from 12400
// to 12600 passes.
constexpr uint32_t kTolerance = 100;

// Each test gets a calculator in SetUp; Find writes the found offset into m_uiOffset, and
// FingerprintingRuns counts fresh decodes by their log line.
class FingerprintCalculatorTest : public test::LogFixture {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        // ASSERT in SetUp stops the test before any helper can touch an empty m_pCalculator.
        ASSERT_EQ(CFingerprintCalculator::GetInstance(m_pCalculator), SOUNDALIGN_STATUS_SUCCESS);
    }

    // A 60 s native clip.
    std::string MakeNative() {
        const std::string sPath = Path("native.wav");
        test::WriteMelodyWav(sPath, kNativeSeed, 60.0);
        return sPath;
    }

    // The fingerprint as the calculator shares it; empty after a failure.
    FingerprintHandle Share(const std::string& sPath) {
        // CalculateFingerprints is called with 0, 0 for its last two arguments in every helper
        // here; a failure prints the path and the whole log.
        FingerprintHandle pItems;
        EXPECT_EQ(m_pCalculator->CalculateFingerprints(pItems, sPath, 0, 0),
                  SOUNDALIGN_STATUS_SUCCESS)
            << sPath << "\n"
            << LogText();
        return pItems;
    }

    FingerprintList Fingerprint(const std::string& sPath) {
        const FingerprintHandle pItems = Share(sPath);
        // Copies the shared list so tests can compare values; a null handle becomes an empty list,
        // which Find then receives as input.
        return pItems ? *pItems : FingerprintList();
    }

    SOUNDALIGN_STATUS_E Find(const FingerprintList& rHaystack, const FingerprintList& rNeedle) {
        // The match statistics are written but discarded; only the offset, kept in m_uiOffset, is
        // checked.
        uint32_t uiMinimum = 0;
        uint32_t uiAverage = 0;
        uint32_t uiWindow = 0;
        return m_pCalculator->FindOffset(m_uiOffset, rHaystack, rNeedle, uiMinimum, uiAverage,
                                         uiWindow);
    }

    int FingerprintingRuns() const {
        // A cache hit does not log this line, so the count equals the number of real decodes (see
        // UnchangedFileIsDecodedOnceAndAChangedOneAgain).
        return CountInLog("[profiling] Fingerprinting is being done for file:");
    }

    CFingerprintCalculatorUniquePtr m_pCalculator;
    uint32_t m_uiOffset = 0;
};

// One encoding of a studio clip cut 12.5 s into the native clip.
struct StudioFormat {
    // pszName becomes the test-name suffix, pszExtension picks the output container, and
    // tCodecArguments are placed after the input and before the output path.
    const char* pszName;
    const char* pszExtension;
    std::vector<std::string> tCodecArguments;
};

class StudioClipTest : public FingerprintCalculatorTest,
                       public ::testing::WithParamInterface<StudioFormat> {};

TEST_P(StudioClipTest, IsFoundWhereItWasCutFromTheNative) {
    const std::string sNative = MakeNative();
    const std::string sStudio = Path(std::string("studio.") + GetParam().pszExtension);
    // "-ss" before "-i" seeks the input, so the studio clip is native audio from 12.5 s to 32.5 s
    // and must be found at kCutStartMs.
    std::vector<std::string> tArguments{"-ss", kCutStart, "-t", "20", "-i", sNative};
    tArguments.insert(tArguments.end(), GetParam().tCodecArguments.begin(),
                      GetParam().tCodecArguments.end());
    tArguments.push_back(sStudio);
    ASSERT_TRUE(RunFfmpeg(tArguments));

    // The native fingerprint is the haystack and the studio one the needle.
    ASSERT_EQ(Find(Fingerprint(sNative), Fingerprint(sStudio)), SOUNDALIGN_STATUS_SUCCESS)
        << LogText();
    EXPECT_NEAR(m_uiOffset, kCutStartMs, kTolerance);
}

// Five encodings; MonoFlac has no codec argument, so ffmpeg picks FLAC from the extension while
// the clip is cut to one channel at 22050 Hz.
INSTANTIATE_TEST_SUITE_P(
    Containers, StudioClipTest,
    ::testing::Values(StudioFormat{"Wav", "wav", {"-c:a", "pcm_s16le"}},
                      StudioFormat{"Mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
                      StudioFormat{"AacInMp4", "mp4", {"-c:a", "aac", "-b:a", "128k"}},
                      StudioFormat{"OpusInMkv", "mkv", {"-c:a", "libopus", "-b:a", "96k"}},
                      StudioFormat{"MonoFlac", "flac", {"-ac", "1", "-ar", "22050"}}),
    [](const ::testing::TestParamInfo<StudioFormat>& rInfo) { return rInfo.param.pszName; });

TEST_F(FingerprintCalculatorTest, StudioClipWhoseChannelCountChangesIsFound) {
    // A transport stream that switches from six channels to stereo 10 s into the clip.
    const std::string sNative = MakeNative();
    const std::string sSurround = Path("surround.ts");
    const std::string sStereo = Path("stereo.ts");
    // The first half covers 12.5–22.5 s in six channels.
    ASSERT_TRUE(RunFfmpeg(
        {"-ss", kCutStart, "-t", "10", "-i", sNative, "-c:a", "aac", "-ac", "6", sSurround}));
    // The second half covers 22.5–32.5 s in stereo; "-output_ts_offset 10" starts its timestamps
    // at 10 s so they follow on from the first half.
    ASSERT_TRUE(RunFfmpeg({"-ss", "22.5", "-t", "10", "-i", sNative, "-c:a", "aac", "-ac", "2",
                           "-output_ts_offset", "10", sStereo}));
    const std::string sStudio = Path("studio.ts");
    {
        // The two transport streams are joined byte for byte; the inner scope closes the file
        // before it is fingerprinted.
        std::ofstream tJoined(sStudio, std::ios::binary);
        tJoined << std::ifstream(sSurround, std::ios::binary).rdbuf()
                << std::ifstream(sStereo, std::ios::binary).rdbuf();
    }

    const FingerprintList tStudio = Fingerprint(sStudio);
    EXPECT_GT(tStudio.size(), 180u); // both halves were decoded (one alone gives under 100)
    ASSERT_EQ(Find(Fingerprint(sNative), tStudio), SOUNDALIGN_STATUS_SUCCESS) << LogText();
    EXPECT_NEAR(m_uiOffset, kCutStartMs, kTolerance);
}

// Cuts a 16-bit stereo WAV file uiExtraBytes past its first uiFrames frames, so that its last
// packet ends in part of a frame and cannot be decoded.
void CutWavPastAFrame(const std::string& sPath, size_t uiFrames, size_t uiExtraBytes) {
    // Reads the whole file as bytes.
    std::string sBytes;
    {
        std::ifstream tInput(sPath, std::ios::binary);
        sBytes.assign(std::istreambuf_iterator<char>(tInput), {});
    }
    const size_t uiData = sBytes.find("data");
    ASSERT_NE(uiData, std::string::npos);
    // Skips the 4-byte "data" id and 4-byte size, then 4 bytes per 16-bit stereo frame: 18 × 44100
    // frames → 3175200 bytes, plus uiExtraBytes.
    const size_t uiCut = uiData + 8 + uiFrames * 4 + uiExtraBytes;
    // The cut must fall inside the file, so the audio has to be longer than uiFrames frames.
    ASSERT_LT(uiCut, sBytes.size());
    sBytes.resize(uiCut);
    // Rewrites the file with the shortened bytes; the size field in the header still gives the old
    // length.
    std::ofstream(sPath, std::ios::binary | std::ios::trunc) << sBytes;
}

// A packet that cannot be decoded after good audio is skipped, with one warning for the file: a
// WAV cut in the middle of its last frame, and two MP3 files joined end to end.
TEST_F(FingerprintCalculatorTest, AudioPastAPacketThatCannotBeDecodedIsStillFound) {
    const std::string sNative = MakeNative();
    // A haystack, a needle cut from it, and where the needle must be found.
    struct Case {
        std::string sHaystack;
        std::string sNeedle;
        uint32_t uiOffsetMs;
    };
    std::vector<Case> tCases;
    // All odd, so the tail never holds a whole 4-byte frame.
    for (size_t uiExtraBytes : {1, 3, 5, 7}) {
        const std::string sCut = Path("cut" + std::to_string(uiExtraBytes) + ".wav");
        ASSERT_TRUE(RunFfmpeg({"-ss", kCutStart, "-t", "20", "-i", sNative, sCut}));
        // Cuts at 18 s of the 20 s clip, so almost all of its audio comes before the bad tail.
        CutWavPastAFrame(sCut, 18 * 44100, uiExtraBytes);
        tCases.push_back({sNative, sCut, kCutStartMs});
    }
    const std::string sFirst = Path("first.mp3");
    const std::string sSecond = Path("second.mp3");
    // Each file begins with its own ID3v2 tag: the second one's, in the middle of the joined
    // stream, reaches the decoder as a packet.
    ASSERT_TRUE(RunFfmpeg({"-t", "30", "-i", sNative, "-c:a", "libmp3lame", sFirst}));
    // The second file starts at 30 s, so the joined file plays the native audio 0–30 s and then
    // 30–60 s.
    ASSERT_TRUE(RunFfmpeg({"-ss", "30", "-i", sNative, "-c:a", "libmp3lame", sSecond}));
    const std::string sJoined = Path("joined.mp3");
    {
        std::ofstream tJoined(sJoined, std::ios::binary);
        tJoined << std::ifstream(sFirst, std::ios::binary).rdbuf()
                << std::ifstream(sSecond, std::ios::binary).rdbuf();
    }
    const std::string sLate = Path("late.wav");
    // This needle lies wholly in the second file, past the embedded tag, so finding it at 38000 ms
    // shows decoding went on after the bad packet.
    ASSERT_TRUE(RunFfmpeg({"-ss", "38", "-t", "20", "-i", sNative, sLate}));
    tCases.push_back({sJoined, sLate, 38000});

    for (const Case& rCase : tCases) {
        // Counted before each case: of its two files exactly one has a bad packet (the cut WAV or
        // the joined MP3), so the case must add exactly one warning.
        const int iWarnings = CountInLog("WARN  | Skipped ");
        const FingerprintList tNeedle = Fingerprint(rCase.sNeedle);
        const FingerprintList tHaystack = Fingerprint(rCase.sHaystack);
        EXPECT_EQ(CountInLog("WARN  | Skipped "), iWarnings + 1) << rCase.sNeedle;
        // The same single warning must carry the decoder's error text.
        EXPECT_EQ(CountInLog(" audio packets that could not be decoded.Error:Error decoding "
                             "audio frame ("),
                  iWarnings + 1)
            << LogText();
        ASSERT_EQ(Find(tHaystack, tNeedle), SOUNDALIGN_STATUS_SUCCESS) << rCase.sNeedle;
        EXPECT_NEAR(m_uiOffset, rCase.uiOffsetMs, kTolerance) << rCase.sNeedle;
    }
}

TEST_F(FingerprintCalculatorTest, NativeStartingInsideTheStudioClipIsFoundTheOtherWayRound) {
    // Here the full 60 s clip plays the studio role and a 20 s MP3 cut from 5 s plays the native.
    const std::string sStudio = MakeNative();
    const std::string sNative = Path("native-cut.mp3");
    ASSERT_TRUE(RunFfmpeg({"-ss", "5", "-t", "20", "-i", sStudio, "-c:a", "libmp3lame", sNative}));
    const FingerprintList tNative = Fingerprint(sNative);
    const FingerprintList tStudio = Fingerprint(sStudio);

    // The first argument is the haystack: the 60 s clip cannot lie inside the 20 s one, so no
    // match.
    EXPECT_EQ(Find(tNative, tStudio), SOUNDALIGN_STATUS_NO_MATCH);
    ASSERT_EQ(Find(tStudio, tNative), SOUNDALIGN_STATUS_SUCCESS);
    EXPECT_NEAR(m_uiOffset, 5000u, kTolerance);
}

TEST_F(FingerprintCalculatorTest, UnrelatedClipsNeverMatch) {
    const FingerprintList tNative = Fingerprint(MakeNative());
    // Each seed is checked in both directions, since haystack and needle are treated differently.
    for (uint32_t uiSeed : {1u, 2u, 3u}) {
        const std::string sOther = Path("other" + std::to_string(uiSeed) + ".wav");
        test::WriteMelodyWav(sOther, uiSeed, 20.0);
        const FingerprintList tOther = Fingerprint(sOther);
        EXPECT_EQ(Find(tNative, tOther), SOUNDALIGN_STATUS_NO_MATCH) << uiSeed;
        EXPECT_EQ(Find(tOther, tNative), SOUNDALIGN_STATUS_NO_MATCH) << uiSeed;
    }
}

TEST_F(FingerprintCalculatorTest, MissingFileFolderOrFifoGives4WithoutOpeningAnything) {
    // A directory named like a WAV file, so its extension alone does not tell it apart.
    fs::create_directories(Path("folder.wav"));
    // Opening a FIFO for reading blocks until a writer appears, so the check must reject it
    // without opening it.
    const test::WatchedFifo tFifo(Path("pipe.wav"));
    ASSERT_TRUE(tFifo.IsMade());
    for (const std::string& sPath : {Path("missing.wav"), Path("folder.wav"), tFifo.Path()}) {
        FingerprintHandle pItems;
        EXPECT_EQ(m_pCalculator->CalculateFingerprints(pItems, sPath, 0, 0),
                  SOUNDALIGN_STATUS_FILE_NOT_FOUND);
        // Each path is logged exactly once.
        EXPECT_EQ(CountInLog("File does not exist. " + sPath), 1);
    }
    EXPECT_EQ(FingerprintingRuns(), 0);
    EXPECT_FALSE(tFifo.WasOpenedForReading());
}

TEST_F(FingerprintCalculatorTest, FileThatIsNotMediaGives5AndTheNextFileStillWorks) {
    const std::string sText = Path("notes.wav");
    // Text under a media extension, so only the open itself can fail (status 5, OPEN_FAILED).
    std::ofstream(sText) << "just some words, no audio";
    // A handle left over from an earlier file must not pass for this file's fingerprint.
    const std::string sEarlier = Path("earlier.wav");
    test::WriteMelodyWav(sEarlier, 4, 20.0);
    FingerprintHandle pItems = Share(sEarlier);

    // pItems still holds the earlier file's fingerprint here; the failure must reset it.
    EXPECT_EQ(m_pCalculator->CalculateFingerprints(pItems, sText, 0, 0),
              SOUNDALIGN_STATUS_OPEN_FAILED);
    EXPECT_FALSE(pItems);
    EXPECT_EQ(CountInLog("Failed to open input file.Error:Could not open the input file ("), 1);
    // A fresh file decodes normally after the failure.
    EXPECT_FALSE(Fingerprint(MakeNative()).empty());
}

TEST_F(FingerprintCalculatorTest, UnchangedFileIsDecodedOnceAndAChangedOneAgain) {
    const std::string sNative = MakeNative();
    const FingerprintList tFirst = Fingerprint(sNative);
    const FingerprintList tSecond = Fingerprint(sNative);
    // The second call is served from the cache, so only one decode is counted.
    EXPECT_EQ(FingerprintingRuns(), 1);
    EXPECT_EQ(tFirst, tSecond);
    EXPECT_EQ(CountInLog("Fingerprints found in the cache. Using the same."), 1);

    // A 5 s step changes the modification time even where it is kept in whole seconds.
    fs::last_write_time(sNative, fs::last_write_time(sNative) + std::chrono::seconds(5));
    EXPECT_EQ(Fingerprint(sNative), tFirst);
    EXPECT_EQ(FingerprintingRuns(), 2);
    // The log text is matched character for character as the calculator writes it.
    EXPECT_EQ(CountInLog("Fingerprints cache has to be updated. So recalculate the fimgerprints "
                         "for " +
                         sNative),
              1);

    // The cache key is the path as given: another spelling of the same file is another entry.
    const std::string sOtherSpelling = Path("./native.wav");
    // Path must keep the "./" for this check to mean anything.
    ASSERT_NE(sOtherSpelling, sNative);
    EXPECT_EQ(Fingerprint(sOtherSpelling), tFirst);
    EXPECT_EQ(FingerprintingRuns(), 3);
}

TEST_F(FingerprintCalculatorTest, HandleStaysValidAndUnchangedAfterItsCacheEntryIsReplaced) {
    const std::string sClip = Path("clip.wav");
    test::WriteMelodyWav(sClip, 21, 20.0);
    const FingerprintHandle pFirst = Share(sClip);
    ASSERT_TRUE(pFirst);
    // A copy of the values, taken before the cache entry is replaced.
    const FingerprintList tFirstItems = *pFirst;
    // A cache hit shares the cached fingerprint: nothing is copied.
    EXPECT_EQ(Share(sClip), pFirst);

    // Other audio under the same path and a new time: the entry is replaced.
    test::WriteMelodyWav(sClip, 22, 20.0);
    // Rewriting may leave the time within the same second, so it is pushed forward.
    fs::last_write_time(sClip, fs::last_write_time(sClip) + std::chrono::seconds(5));
    const FingerprintHandle pSecond = Share(sClip);
    ASSERT_TRUE(pSecond);
    EXPECT_EQ(FingerprintingRuns(), 2);
    // Seed 22 gives other audio, so the new fingerprint differs.
    EXPECT_NE(*pSecond, tFirstItems);
    EXPECT_EQ(Share(sClip), pSecond);

    // The old handle still owns the old list after its cache entry was replaced.
    EXPECT_EQ(*pFirst, tFirstItems);
}

TEST_F(FingerprintCalculatorTest, AudioTooShortForAnyItemGives13AndIsNotCached) {
    const std::string sBlip = Path("blip.wav");
    // 0.2 s of audio is too short for any fingerprint item.
    test::WriteMelodyWav(sBlip, 9, 0.2);
    for (int iAttempt = 0; iAttempt < 2; ++iAttempt) {
        FingerprintHandle pItems;
        EXPECT_EQ(m_pCalculator->CalculateFingerprints(pItems, sBlip, 0, 0),
                  SOUNDALIGN_STATUS_FINGERPRINT_EMPTY);
    }
    // Status 13 (FINGERPRINT_EMPTY) is not cached: both attempts decode and both log the error.
    EXPECT_EQ(FingerprintingRuns(), 2);
    EXPECT_EQ(CountInLog("ERROR | Fingerprints empty!"), 2);
}

// Reports a new modification time at every query, as if the file were rewritten while read.
class ChangingFileCalculator : public CFingerprintCalculator {
public:
    // Returns 1, 2, 3, … on successive calls, so no two reads of the time are ever equal; mutable
    // lets the const override count.
    int64_t GetLastModifiedTime(const std::string&) const override { return ++m_i64Time; }

private:
    mutable int64_t m_i64Time = 0;
};

TEST_F(FingerprintCalculatorTest, FileChangedWhileDecodedIsNotCached) {
    const std::string sNative = MakeNative();
    ChangingFileCalculator tCalculator;
    // Built directly instead of through GetInstance, so Initialize is called here before any
    // calculation.
    ASSERT_EQ(tCalculator.Initialize(), SOUNDALIGN_STATUS_SUCCESS);

    for (int iAttempt = 0; iAttempt < 2; ++iAttempt) {
        FingerprintHandle pItems;
        EXPECT_EQ(tCalculator.CalculateFingerprints(pItems, sNative, 0, 0),
                  SOUNDALIGN_STATUS_SUCCESS);
        ASSERT_TRUE(pItems);
        EXPECT_FALSE(pItems->empty());
    }
    // Because the time never matches, neither attempt finds a usable cache entry, and both decode.
    EXPECT_EQ(FingerprintingRuns(), 2);
    EXPECT_EQ(CountInLog("Fingerprints are not found in the cache for:" + sNative), 2);
}

} // namespace
} // namespace soundalign

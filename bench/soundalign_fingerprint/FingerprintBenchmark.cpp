// Speed of the sound-alignment hot paths: the window search in each build on a two-hour
// fingerprint (in-process), and whole-process fingerprinting side by side with fpcalc on the
// same 10-minute WAV, AAC and MP3 files. Run: bench_soundalign_fingerprint [--benchmark_filter=...]
#include "OffsetSearch.h"
#include "TestMedia.h"
#include "soundalign/CFingerprintCalculator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <random>

namespace soundalign {
namespace {

// Two hours of items of about 92.9 ms.
constexpr size_t kTwoHourItems = 77500;

void BM_WindowSearch(benchmark::State& rState, PopcountKernel eKernel) {
    if (!IsKernelSupported(eKernel)) {
        rState.SkipWithError("this processor lacks the instructions of this build");
        return;
    }
    std::mt19937 tGenerator(42);
    FingerprintList tHaystack(kTwoHourItems);
    for (auto& uiItem : tHaystack) {
        uiItem = tGenerator();
    }
    const FingerprintList tNeedle(tHaystack.begin() + 60000, tHaystack.begin() + 60150);
    for (auto _ : rState) {
        benchmark::DoNotOptimize(
            ScoreWindowPositions(eKernel, tHaystack.data(), tHaystack.size(), tNeedle.data()));
    }
    rState.SetItemsProcessed(static_cast<int64_t>(rState.iterations()) *
                             static_cast<int64_t>(kTwoHourItems - kMatchWindowItems));
}
BENCHMARK_CAPTURE(BM_WindowSearch, ByteTable, PopcountKernel::ByteTable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowSearch, Popcnt, PopcountKernel::Popcnt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowSearch, Avx512, PopcountKernel::Avx512)->Unit(benchmark::kMillisecond);

// The 10-minute test files, made once per run in a private folder.
struct TenMinuteMedia {
    static constexpr double kSeconds = 600.0;

    TenMinuteMedia() {
        sWav = tDir.filePath("ten-minutes.wav").toStdString();
        sAac = tDir.filePath("ten-minutes.m4a").toStdString();
        sMp3 = tDir.filePath("ten-minutes.mp3").toStdString();
        test::WriteMelodyWav(sWav, 2024, kSeconds);
        bReady = test::RunFfmpeg({"-i", sWav, "-c:a", "aac", "-b:a", "192k", sAac}) &&
                 test::RunFfmpeg({"-i", sWav, "-c:a", "libmp3lame", "-b:a", "192k", sMp3});
    }

    QTemporaryDir tDir;
    std::string sWav;
    std::string sAac;
    std::string sMp3;
    bool bReady = false;
};

const TenMinuteMedia& Media() {
    static const TenMinuteMedia tMedia;
    return tMedia;
}

// One whole-process run: its wall time and the fingerprint line it printed.
struct ProcessRun {
    double dSeconds = -1.0;
    QByteArray tFingerprint;
};

ProcessRun RunProcess(const QString& sProgram, const QStringList& tArguments) {
    QElapsedTimer tTimer;
    tTimer.start();
    QProcess tProcess;
    tProcess.start(sProgram, tArguments);
    if (!tProcess.waitForFinished(-1)) {
        return {};
    }
    const double dSeconds = static_cast<double>(tTimer.nsecsElapsed()) / 1e9;
    // fpcalc built against this FFmpeg reports the end of input as a decode error and exits
    // non-zero, so success is judged by the fingerprint printed.
    for (const QByteArray& tLine : tProcess.readAllStandardOutput().split('\n')) {
        if (tLine.startsWith("FINGERPRINT=")) {
            return {dSeconds, tLine};
        }
    }
    return {};
}

// Each iteration runs the engine's fingerprinting program and then fpcalc on the file, both as
// whole processes (start, decoding, fingerprinting, printing); the reported time is ours,
// "fpcalc_s" is fpcalc's, "speedup" is fpcalc's time over ours (above 1: faster than fpcalc) and
// "identical" is 1 when every run printed the same fingerprint as fpcalc.
void BM_FingerprintAgainstFpcalc(benchmark::State& rState, std::string TenMinuteMedia::*pFile) {
    const TenMinuteMedia& rMedia = Media();
    if (!rMedia.bReady) {
        rState.SkipWithError("could not make the test media");
        return;
    }
    const QString sPath = QString::fromStdString(rMedia.*pFile);
    const QString sLog = rMedia.tDir.filePath("fingerprint-file.log");
    double dOursSeconds = 0.0;
    double dFpcalcSeconds = 0.0;
    bool bIdentical = true;
    for (auto _ : rState) {
        const ProcessRun tOurs =
            RunProcess(QStringLiteral(FINGERPRINT_FILE_PROGRAM), {sPath, sLog});
        if (tOurs.dSeconds < 0.0) {
            rState.SkipWithError("fingerprinting failed");
            return;
        }
        rState.SetIterationTime(tOurs.dSeconds);
        dOursSeconds += tOurs.dSeconds;

        const ProcessRun tFpcalc = RunProcess(QStringLiteral("fpcalc"),
                                              {"-algorithm", "5", "-raw", "-length", "0", sPath});
        if (tFpcalc.dSeconds < 0.0) {
            rState.SkipWithError("fpcalc failed (package libchromaprint-tools)");
            return;
        }
        dFpcalcSeconds += tFpcalc.dSeconds;
        bIdentical = bIdentical && tOurs.tFingerprint == tFpcalc.tFingerprint;
    }
    const double dIterations = static_cast<double>(rState.iterations());
    rState.counters["fpcalc_s"] = dFpcalcSeconds / dIterations;
    rState.counters["speedup"] = dFpcalcSeconds / dOursSeconds;
    rState.counters["x_realtime"] = TenMinuteMedia::kSeconds * dIterations / dOursSeconds;
    rState.counters["identical"] = bIdentical ? 1.0 : 0.0;
}
BENCHMARK_CAPTURE(BM_FingerprintAgainstFpcalc, Wav, &TenMinuteMedia::sWav)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FingerprintAgainstFpcalc, Aac, &TenMinuteMedia::sAac)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FingerprintAgainstFpcalc, Mp3, &TenMinuteMedia::sMp3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace soundalign

BENCHMARK_MAIN();

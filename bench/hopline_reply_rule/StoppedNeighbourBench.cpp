// How much a stopped host makes questions to a healthy one time out: four threads of one
// application ask charlie STATUS (1 s time-out) while a fifth asks delta STATUS (1 s time-out
// unless told), which is stopped throughout; the same run without the fifth thread is the
// baseline (four threads asking one host as fast as they can crowd each other out: its pump
// thread answers once per pass). Prints, for each run, the
// share of charlie's questions that timed out beside the stopped delta and without it, and the
// difference in percentage points; a healthy host is held up by nobody when the difference
// stays within about one point in every run.
// Run: build/bin/bench_hopline_stopped_neighbour [runs=3] [seconds per run=15] [pause ms=0]
//          [delta's time-out in seconds=1]
#include "AskingTally.h"
#include "BenchWorld.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using hoplinecmd_test::AskingTally;

constexpr int kHealthyThreads = 4;
constexpr auto kDrainTime = std::chrono::seconds(1);

struct Figures {
    AskingTally charlie;
    long wrong = 0;
};

// One run of the asking application, with or without the thread that asks delta.
Figures askCharlie(int seconds, int pauseMs, const std::string& deltaTimeout, bool besideDelta) {
    std::vector<std::string> arguments{"--threads", "asker-1.0", std::to_string(seconds),
                                       std::to_string(pauseMs)};
    for (int i = 0; i < kHealthyThreads; ++i) {
        arguments.insert(arguments.end(), {"charlie-1.0", "1", "STATUS"});
    }
    if (besideDelta) {
        arguments.insert(arguments.end(), {"delta-1.0", deltaTimeout, "STATUS"});
    }
    reply_bench::TestHost asker(arguments);
    const std::vector<AskingTally> tallies = hoplinecmd_test::parseTallies(asker.readToEnd());
    Figures figures;
    figures.charlie = hoplinecmd_test::tallyFor(tallies, "charlie-1.0");
    figures.wrong = figures.charlie.wrong + hoplinecmd_test::tallyFor(tallies, "delta-1.0").wrong;
    return figures;
}

double timedOutPercent(const AskingTally& tally) {
    return tally.asked > 0
               ? 100.0 * static_cast<double>(tally.timedOut) / static_cast<double>(tally.asked)
               : 0.0;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 15;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::string deltaTimeout = argc > 4 ? argv[4] : "1";
    reply_bench::PrivateWorld world;
    reply_bench::TestHost charlie({"charlie-1.0"});
    reply_bench::TestHost delta({"delta-1.0"});
    if (charlie.firstLine() != "ready charlie-1.0#thread" ||
        delta.firstLine() != "ready delta-1.0#thread") {
        std::fprintf(stderr, "the hosts did not start\n");
        return 1;
    }
    std::printf("%d threads ask charlie for %d s a run (pause %d ms); beside: a fifth asks the "
                "stopped delta (time-out %s s)\n",
                kHealthyThreads, seconds, pauseMs, deltaTimeout.c_str());
    std::printf("run  beside: questions  timed out  wrong   without: questions  timed out  "
                "wrong   difference\n");
    for (int run = 1; run <= runs; ++run) {
        delta.suspend();
        const Figures beside = askCharlie(seconds, pauseMs, deltaTimeout, true);
        delta.resume();
        std::this_thread::sleep_for(kDrainTime); // delta answers what it was sent meanwhile
        const Figures without = askCharlie(seconds, pauseMs, deltaTimeout, false);
        std::printf("%3d  %17ld  %8.2f%%  %5ld  %19ld  %8.2f%%  %5ld  %+9.2f pt\n", run,
                    beside.charlie.asked, timedOutPercent(beside.charlie), beside.wrong,
                    without.charlie.asked, timedOutPercent(without.charlie), without.wrong,
                    timedOutPercent(beside.charlie) - timedOutPercent(without.charlie));
        std::fflush(stdout);
    }
    return 0;
}

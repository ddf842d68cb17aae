// Latency of one `KitroHoplineCmd check_running` call as a script that runs it sees it: the whole
// process, against a running test host and against an installed target that does not run. The
// reported time is the wall time per call; "cpu_ms" is the tool's own user and system time per
// call. Everything runs in a private world (HOME, TMPDIR, XDG folders, installed-products store).
// Run: build/bin/bench_kitrohoplinecmd_check_running
#include "BenchWorld.h"
#include "orvex_melq_fixture/TemporaryStore.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The private world and the running test host, made once for the whole run.
class World {
public:
    World() { world_.store().importFile(orvex_melq::fixture::sampleFixturePath()); }

    bool ready() const { return host_.firstLine() == "ready tavrel-10.0#thread"; }

private:
    reply_bench::PrivateWorld world_;
    reply_bench::TestHost host_{{"tavrel-10.0"}};
};

World& world() {
    static World instance;
    return instance;
}

struct CallResult {
    std::string out;
    double cpuSeconds = 0.0;
    bool exited = false;
};

CallResult checkRunning(const std::string& target) {
    CallResult result;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return result;
    }
    const pid_t pid = reply_bench::spawnProgram(HOPLINE_TOOL, {"check_running", target}, -1, output[1]);
    close(output[1]);
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<size_t>(got));
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        result.exited = true;
        const auto seconds = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
        };
        result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return result;
}

void BM_CheckRunning(benchmark::State& state, const std::string& target,
                     const std::string& response) {
    if (!world().ready()) {
        state.SkipWithError("the test host did not start");
        return;
    }
    const std::string expected =
        "<product specifier='" + target + "' running_response='" + response + "' />\n";
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const CallResult result = checkRunning(target);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - begin;
        if (!result.exited || result.out != expected) {
            state.SkipWithError(("unexpected answer: " + result.out).c_str());
            return;
        }
        state.SetIterationTime(wall.count());
        cpuSeconds += result.cpuSeconds;
    }
    state.counters["cpu_ms"] = 1000.0 * cpuSeconds / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_CheckRunning, Running, std::string("tavrel-10.0"),
                  std::string("ECHO_RESPONSE"))
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CheckRunning, NotRunning, std::string("ulmon-2.0"),
                  std::string("ISNOTRUNNING"))
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

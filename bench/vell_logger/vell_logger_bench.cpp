// Throughput of KTCL.log writing: the vell target serialises every line with a lock shared by
// processes; Poco's FileChannel serialises within one process only, so with eight processes its
// lines may interleave. Run: build/bin/bench_vell_logger
#include "vell/Levels.h"
#include "vell/LogTargetDefault.h"
#include "vell/LogTargetRegistry.h"
#include "vell/Logger.h"

#include <Poco/AutoPtr.h>
#include <Poco/FileChannel.h>
#include <Poco/Message.h>

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 5000;

std::string benchFolder;

// About the length of a KTCL.log line once its fields are added.
const std::string kMessage = "Installing extension with file path = /home/user/package.qpak";

// A registered UTF-8 target for `fileName` that rotates at the default size, checked every
// second so the file stays bounded during long runs. Each call makes a logger of a new name, so
// repeated runs do not add targets to the loggers of earlier runs.
vell::Logger makeVellLogger(const std::string& fileName) {
    static int made = 0;
    const std::string loggerName =
        "Bench-" + fileName + "-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    auto* target = new vell::LogTargetDefault(loggerName.c_str()); // lives until exit
    target->setEncoding(vell::kEncodingUtf8);
    const std::wstring folder(benchFolder.begin(), benchFolder.end());
    const std::wstring name(fileName.begin(), fileName.end());
    target->setFile(name.c_str(), folder.c_str());
    target->setLevel(vell::kLevelWarn);
    vell::RotationPolicy policy;
    policy.checkIntervalSeconds = 1;
    target->setRotationPolicy(policy);
    vell::LogTargetRegistry::instance().registerTarget(target);
    vell::Logger logger(loggerName.c_str());
    logger.setContext("KitroCmd");
    return logger;
}

Poco::AutoPtr<Poco::FileChannel> makePocoChannel(const std::string& fileName) {
    Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel(benchFolder + "/" + fileName));
    channel->setProperty("rotation", "10 M");
    channel->setProperty("purgeCount", "3");
    channel->open();
    return channel;
}

// Runs `writeLines` in `processes` children at once and answers the seconds from the moment all
// of them are ready (logger made) until the last has ended. Each child is a session of its own,
// as separately started programs are, so the scheduler shares the processor between the writers
// as it would between such programs and not as between the parts of one job.
double secondsInProcesses(int processes, const std::function<void()>& prepare,
                          const std::function<void()>& writeLines) {
    int ready[2];
    int start[2];
    if (::pipe(ready) != 0 || ::pipe(start) != 0) {
        return -1.0;
    }
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            prepare();
            char go = 0;
            (void)!::write(ready[1], &go, 1);
            ::close(start[1]);
            (void)!::read(start[0], &go, 1); // end of file: all writers go
            writeLines();
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (int process = 0; process < processes; ++process) {
        char done = 0;
        (void)!::read(ready[0], &done, 1);
    }
    const auto begin = std::chrono::steady_clock::now();
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    ::close(ready[0]);
    ::close(ready[1]);
    return elapsed.count();
}

// Lines per second of `processes` vell writers sharing KTCL-shared.log.
double vellLinesPerSecond(int processes) {
    static vell::Logger* logger = nullptr; // one per child, made before the start
    const double seconds = secondsInProcesses(
        processes, [] { logger = new vell::Logger(makeVellLogger("KTCL-shared.log")); },
        [] {
            for (int line = 0; line < kLinesPerProcess; ++line) {
                logger->log(vell::kLevelWarn, static_cast<const char*>(nullptr), nullptr, "%s",
                            kMessage.c_str());
            }
        });
    return seconds > 0.0 ? processes * kLinesPerProcess / seconds : 0.0;
}

double pocoLinesPerSecond(int processes) {
    static Poco::FileChannel* channel = nullptr; // one per child, made before the start
    const double seconds = secondsInProcesses(
        processes, [] { channel = makePocoChannel("poco-shared.log").duplicate(); },
        [] {
            const Poco::Message message("KitroCmd", kMessage, Poco::Message::PRIO_WARNING);
            for (int line = 0; line < kLinesPerProcess; ++line) {
                channel->log(message);
            }
        });
    return seconds > 0.0 ? processes * kLinesPerProcess / seconds : 0.0;
}

// Each iteration times one writer process and then kProcesses of them on the same file;
// "scaling" is the lines per second of all of them together over those of the one.
void ProcessesTogetherAgainstOne(benchmark::State& state,
                                 const std::function<double(int)>& linesPerSecond) {
    double one = 0.0;
    double together = 0.0;
    for (auto _ : state) {
        const double oneRate = linesPerSecond(1);
        const double togetherRate = linesPerSecond(kProcesses);
        if (oneRate <= 0.0 || togetherRate <= 0.0) {
            state.SkipWithError("could not start the writer processes");
            return;
        }
        one += oneRate;
        together += togetherRate;
        state.SetIterationTime(kLinesPerProcess / oneRate +
                               kProcesses * kLinesPerProcess / togetherRate);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["one_lines_per_s"] = one / iterations;
    state.counters["eight_lines_per_s"] = together / iterations;
    state.counters["scaling"] = together / one;
}
BENCHMARK_CAPTURE(ProcessesTogetherAgainstOne, Vell, vellLinesPerSecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProcessesTogetherAgainstOne, PocoFileChannel, pocoLinesPerSecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Private folders: the log files, the lock files and any marker lookups stay in here.
    char pattern[] = "/tmp/vell-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    benchFolder = pattern;
    ::setenv("TMPDIR", benchFolder.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (benchFolder + "/run").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(benchFolder);
    return 0;
}

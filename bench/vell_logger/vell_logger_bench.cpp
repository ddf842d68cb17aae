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

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int kProcesses = 8;
constexpr int kLinesPerProcess = 2000;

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

// Runs `writeLines` in kProcesses children at once and waits for all of them.
void inEightProcesses(const std::function<void()>& writeLines) {
    pid_t children[kProcesses];
    for (pid_t& child : children) {
        child = ::fork();
        if (child == 0) {
            writeLines();
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
}

void VellOneProcess(benchmark::State& state) {
    vell::Logger logger = makeVellLogger("KTCL.log");
    for (auto _ : state) {
        logger.log(vell::kLevelWarn, static_cast<const char*>(nullptr), nullptr, "%s",
                   kMessage.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(VellOneProcess);

void PocoFileChannelOneProcess(benchmark::State& state) {
    auto channel = makePocoChannel("poco-one.log");
    const Poco::Message message("KitroCmd", kMessage, Poco::Message::PRIO_WARNING);
    for (auto _ : state) {
        channel->log(message);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PocoFileChannelOneProcess);

void VellEightProcesses(benchmark::State& state) {
    for (auto _ : state) {
        inEightProcesses([] {
            vell::Logger logger = makeVellLogger("KTCL-shared.log");
            for (int line = 0; line < kLinesPerProcess; ++line) {
                logger.log(vell::kLevelWarn, static_cast<const char*>(nullptr), nullptr, "%s",
                           kMessage.c_str());
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kProcesses * kLinesPerProcess);
}
BENCHMARK(VellEightProcesses)->UseRealTime()->Unit(benchmark::kMillisecond);

void PocoFileChannelEightProcesses(benchmark::State& state) {
    for (auto _ : state) {
        inEightProcesses([] {
            auto channel = makePocoChannel("poco-shared.log");
            const Poco::Message message("KitroCmd", kMessage, Poco::Message::PRIO_WARNING);
            for (int line = 0; line < kLinesPerProcess; ++line) {
                channel->log(message);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kProcesses * kLinesPerProcess);
}
BENCHMARK(PocoFileChannelEightProcesses)->UseRealTime()->Unit(benchmark::kMillisecond);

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

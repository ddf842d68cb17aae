// What questions to many silent targets cost the asking process: 50 target names held by one
// process that never reads them (as stopped applications would hold them), asked STATUS in
// rounds by a few threads of this process, each question within its time-out. After each round
// it prints the process's open descriptors, the mailslot names and other files in the private
// mailslot folder beyond those at the start (the asker's reply names and whatever it keeps beside
// them), its resident memory, and its CPU time per question; descriptors and names also at their
// peak during the round. The CPU time is the whole process's (the library's pump thread
// included), without the sampling's own.
// Run: build/bin/bench_hopline_silent_targets [rounds=3] [threads=5] [time-out seconds=1]
#include "BenchWorld.h"

#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/HoplineThread.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VoObjects;

constexpr int kTargets = 50;
constexpr auto kSampleInterval = std::chrono::milliseconds(20);

struct Sample {
    long descriptors = 0;
    long names = 0; // mailslots held
    long otherFiles = 0;
    double residentMiB = 0.0;
    double cpuSeconds = 0.0;
};

long countEntries(const std::filesystem::path& folder, const char* ending, bool matching) {
    long count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix(ending);
        const bool ends = name.size() >= suffix.size() &&
                          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        count += ends == matching ? 1 : 0;
    }
    return count;
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0.0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

Sample sample(const std::string& mailslots) {
    Sample now;
    // The iterator's own descriptor is counted too, at every sample alike.
    now.descriptors = countEntries("/proc/self/fd", "", true);
    now.names = countEntries(mailslots, ".socket", true);
    now.otherFiles = countEntries(mailslots, ".socket", false);
    now.residentMiB = residentMiB();
    now.cpuSeconds = cpuSeconds();
    return now;
}

// Waits until the library's pump thread holds its name, so that the figures at the start count
// it already.
bool awaitPumpThread() {
    HoplineThread* thread = Hopline::currentContext()->thread();
    for (int i = 0; i < 500; ++i) {
        if (thread != nullptr && !thread->threadName().isEmpty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks targets first, first + threads, ... within one round; counts the answers by word.
void askShare(int first, int threads, long long timeout, std::map<std::string, int>& answers,
              std::mutex& lock) {
    for (int target = first; target <= kTargets; target += threads) {
        const std::string specifier = "silent" + std::to_string(target) + "-1.0";
        const std::string answer =
            Hopline::sendCommand(specifier.c_str(), "STATUS", timeout, nullptr).data();
        std::lock_guard<std::mutex> guard(lock);
        ++answers[answer];
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int threads = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const long long timeout = argc > 3 ? std::atoll(argv[3]) : 1;
    reply_bench::PrivateWorld world;
    reply_bench::TestHost holder({"--silent", "holder-1.0", std::to_string(kTargets)});
    if (holder.firstLine() != "silent " + std::to_string(kTargets)) {
        std::fprintf(stderr, "the silent targets are not held: %s\n", holder.firstLine().c_str());
        return 1;
    }
    if (!Hopline::init("asker-1.0", true) || !awaitPumpThread()) {
        std::fprintf(stderr, "the library did not start\n");
        return 1;
    }
    const std::string mailslots = world.mailslotFolder();
    const Sample start = sample(mailslots);
    std::printf("%d silent targets, %d threads, time-out %lld s; at the start: %ld descriptors, "
                "%.1f MiB resident\n",
                kTargets, threads, timeout, start.descriptors, start.residentMiB);
    std::printf("round  questions  seconds  descriptors(peak)  names(peak)  other files  "
                "resident MiB  CPU ms/question  answers\n");
    for (int round = 1; round <= rounds; ++round) {
        const Sample before = sample(mailslots);
        const auto begin = std::chrono::steady_clock::now();
        std::atomic<bool> done{false};
        Sample peak;
        double samplingCpuSeconds = 0.0; // not the questions' cost
        std::thread sampler([&] {
            while (!done) {
                const Sample now = sample(mailslots);
                peak.descriptors = std::max(peak.descriptors, now.descriptors);
                peak.names = std::max(peak.names, now.names);
                std::this_thread::sleep_for(kSampleInterval);
            }
            samplingCpuSeconds = threadCpuSeconds();
        });
        std::map<std::string, int> answers;
        std::mutex lock;
        std::vector<std::thread> askers;
        for (int i = 1; i <= threads; ++i) {
            askers.emplace_back([&, i] { askShare(i, threads, timeout, answers, lock); });
        }
        for (std::thread& asker : askers) {
            asker.join();
        }
        done = true;
        sampler.join();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        const Sample after = sample(mailslots);
        std::string words;
        for (const auto& [word, count] : answers) {
            words += (words.empty() ? "" : ", ") + word + " " + std::to_string(count);
        }
        std::printf("%5d  %9d  %7.1f  %6ld (%+ld, %ld)  %4ld (%ld)    %11ld  %12.1f  %15.2f  %s\n",
                    round, kTargets, took.count(), after.descriptors,
                    after.descriptors - start.descriptors, peak.descriptors,
                    after.names - start.names, peak.names - start.names,
                    after.otherFiles - start.otherFiles, after.residentMiB,
                    1000.0 * (after.cpuSeconds - before.cpuSeconds - samplingCpuSeconds) / kTargets,
                    words.c_str());
        std::fflush(stdout);
    }
    return Hopline::terminate() ? 0 : 1;
}

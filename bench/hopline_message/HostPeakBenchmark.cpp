// Peak memory of a pumping host while several peers of the same user each send it one block of
// the largest size a mailslot carries, packed with header lines, all at once. The host is this
// process: the messaging library started in private folders, one registered endpoint, a handler
// that takes every message, and a loop that pumps until every block was handled. The counter
// peak_MiB is the host's resident peak above its resident size before the senders start.
#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/MsgHandler.h"
#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VoObjects;

// One maximum-size block: 3.7 MB holding 380,000 header lines of distinct names.
constexpr int kHeaderLines = 380000;
constexpr size_t kBlockBytes = 3700000;

std::string maximumBlock(const SoString& target) {
    std::string block("@HL>Version:2.05\nTarget:");
    block.append(target.data());
    block.append("\nSender:peer-1.0#main\n");
    char line[32];
    for (int i = 0; i < kHeaderLines; ++i) {
        block.append(line, static_cast<size_t>(std::snprintf(line, sizeof line, "h%05x:v\n", i)));
    }
    const size_t bodyBytes = kBlockBytes - block.size() - 32;
    block.append("Content-Length:" + std::to_string(bodyBytes) + "\n\n");
    block.append(bodyBytes, 'b');
    return block;
}

// Takes every message the host handles.
class CountingHandler : public Hopline::MsgHandler {
public:
    int32_t handle(int32_t, Hopline::Message&, SoString*) override {
        ++handled;
        return 0;
    }
    std::atomic<int> handled{0};
};

// The host, started once per process in a private folder.
struct Host {
    Host() {
        char pattern[] = "/tmp/hopline-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("no private folder");
            std::exit(1);
        }
        root = pattern;
        for (const char* sub : {"home", "tmp", "config", "data", "run"}) {
            mkdir((root + "/" + sub).c_str(), 0700);
        }
        setenv("HOME", (root + "/home").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        setenv("ORVEX_MELQ_STORE", (root + "/data/store.sqlite").c_str(), 1);
        Hopline::init("benchhost-1.0", true);
        endpoint = Hopline::currentContext()->registerEndpoint("main");
        endpoint->addHandler(handler);
        block = maximumBlock(endpoint->name());
    }

    ~Host() {
        Hopline::terminate();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    Hopline::Endpoint* endpoint = nullptr;
    std::shared_ptr<CountingHandler> handler = std::make_shared<CountingHandler>();
    std::string block;
};

Host& host() {
    static Host instance;
    return instance;
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return 0;
}

void BM_HostPeakWithSenders(benchmark::State& state) {
    Host& target = host();
    const int senders = static_cast<int>(state.range(0));
    for (auto _ : state) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const long before = statusKiB("VmRSS:");
        const int handledBefore = target.handler->handled;
        std::vector<std::thread> peers;
        for (int i = 0; i < senders; ++i) {
            peers.emplace_back([&target, i] {
                Hopline::InterAppStream stream(("peer-1.0_" + std::to_string(i) + "#main").c_str(),
                                               false);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                const SoString name = target.endpoint->name();
                while (!stream.send(name.data(), name.length(), target.block.data(),
                                    static_cast<int32_t>(target.block.size())) &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (target.handler->handled - handledBefore < senders &&
               std::chrono::steady_clock::now() < deadline) {
            if (!Hopline::pump(3, nullptr)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        for (std::thread& peer : peers) {
            peer.join();
        }
        state.counters["handled"] = target.handler->handled - handledBefore;
        state.counters["peak_MiB"] = static_cast<double>(statusKiB("VmHWM:") - before) / 1024;
    }
}
BENCHMARK(BM_HostPeakWithSenders)->Arg(6)->Arg(12)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// Request rate of the built KitroService against the rate of a raw local stream socket: the
// service runs as the current user with private folders, its debug log on and an allowed root
// set, and each client thread keeps one connection asking "Exist" for a file four folders deep.
// The raw pair echoes a message of the same size as an "Exist" request, one round trip at a
// time. At the end the ratios are printed: one client against the raw pair, and eight clients
// against one. Run: build/bin/bench_kitro_service (the service is taken from the same folder
// unless KITRO_BENCH_SERVICE names another build).
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>

#include "BenchService.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

using namespace nkfoundation;
namespace fs = std::filesystem;

namespace {

using namespace kitro_service_bench;

// About the bytes of one framed "Exist" request for the benchmark's path.
constexpr std::size_t kRawMessageBytes = 160;

BenchWorld world;
fs::path existingFile;

void ServiceExist(benchmark::State& state) {
    base::AutoReleaseScope pool;
    Ref<io::WinNamedPipe> pipe = io::ConnectPipe(Text(kPipeName), world.socketFolder().string(),
                                                 platform::PeerPolicy({::geteuid()}));
    Ref<ncomm::NCClient> client = ncomm::ConnectClient(pipe.get());
    data::INKString* name = Text("Exist");
    data::MutableMap* args = data::MakeMutableMap(1);
    args->Put(Text("srcPath"), Text(existingFile.string()));
    for (auto _ : state) {
        base::AutoReleaseScope requestPool;
        const ncomm::NCReply reply = client->Call(name, args);
        if (reply.status != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    client->EndTransmission();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ServiceExist)->UseRealTime()->Threads(1)->Threads(8);

// Reads exactly size bytes; false at the end of the stream.
bool ReadAll(int socket, char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(socket, buffer, size);
        if (got <= 0) {
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void RawSocketPingPong(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([socket = pair[1]] {
        char message[kRawMessageBytes];
        while (ReadAll(socket, message, sizeof message) &&
               ::write(socket, message, sizeof message) == sizeof message) {
        }
    });
    char message[kRawMessageBytes] = {};
    for (auto _ : state) {
        if (::write(pair[0], message, sizeof message) != sizeof message ||
            !ReadAll(pair[0], message, sizeof message)) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    ::shutdown(pair[0], SHUT_WR);
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RawSocketPingPong)->UseRealTime();

// The console table as usual, and each run's items per second kept for the ratios.
class RateReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end() && !run.error_occurred) {
                rates[run.benchmark_name()] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> rates;
};

void PrintRatio(const RateReporter& reporter, const char* what, const std::string& numerator,
                const std::string& denominator) {
    const auto top = reporter.rates.find(numerator);
    const auto bottom = reporter.rates.find(denominator);
    if (top != reporter.rates.end() && bottom != reporter.rates.end() && bottom->second > 0) {
        std::printf("%s: %.2f\n", what, top->second / bottom->second);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    world = PrepareWorld();
    fs::create_directories(world.workFolder() / "projects" / "media" / "clips");
    existingFile = world.workFolder() / "projects" / "media" / "clips" / "take-01.wav";
    std::ofstream(existingFile) << "RIFF";
    const pid_t service = StartService(world);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "one client / raw socket ping-pong", "ServiceExist/real_time/threads:1",
               "RawSocketPingPong/real_time");
    PrintRatio(reporter, "eight clients / one client", "ServiceExist/real_time/threads:8",
               "ServiceExist/real_time/threads:1");
    benchmark::Shutdown();
    EndService(service, world);
    return 0;
}

// Resident memory that one hostile request makes the running KitroService take: a request
// whose arguments hold 8 lists of 917,504 empty maps (56 MiB on the wire), sent whole, and
// sent all but its last bytes (what a stalled sender keeps the service holding). Prints the
// growth of the service's peak resident size (VmHWM) over the request, and of its resident
// size (VmRSS) while the stalled request waits. Run: build/bin/bench_kitro_service_memory (the
// service is taken from the same folder unless KITRO_BENCH_SERVICE names another build).
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>

#include "BenchService.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace nkfoundation;
using namespace kitro_service_bench;

namespace {

constexpr uint32_t kLists = 8;
constexpr uint32_t kMapsPerList = 917504;

// ["Exist", {"x": [[{}, {}, ...] x 8]}] in the wire format, written byte by byte so the client
// does not build the maps itself.
std::vector<uint8_t> HostileRequest() {
    std::vector<uint8_t> bytes;
    bytes.reserve(kLists * kMapsPerList * 8 + 64);
    AppendExistRequestHead(bytes);
    AppendWord(bytes, 6);
    AppendWord(bytes, kLists);
    for (uint32_t list = 0; list < kLists; ++list) {
        AppendWord(bytes, 6);
        AppendWord(bytes, kMapsPerList);
        for (uint32_t map = 0; map < kMapsPerList; ++map) {
            AppendWord(bytes, 7);
            AppendWord(bytes, 0);
        }
    }
    return bytes;
}

// Sends the first count bytes of the request over a new connection; with stall, waits a moment
// and answers the service's resident size, else waits for the reply (or the end of the
// connection) and answers nothing.
void Send(const BenchWorld& world, const std::vector<uint8_t>& request, std::size_t count,
          pid_t service, double* residentWhileStalled) {
    base::AutoReleaseScope pool;
    auto pipe = io::ConnectPipe(Text(kPipeName), world.socketFolder().string(),
                                platform::PeerPolicy({0, ::geteuid()}));
    pipe->SetTimeout(60);
    auto client = ncomm::ConnectClient(pipe.get());
    try {
        constexpr std::size_t kStep = 1 << 20;
        for (std::size_t sent = 0; sent < count; sent += kStep) {
            pipe->Write(request.data() + sent, static_cast<int32_t>(std::min(kStep, count - sent)));
        }
        if (residentWhileStalled != nullptr) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            *residentWhileStalled = StatusMiB(service, "VmRSS");
            return;
        }
        char byte;
        (void)pipe->Read(&byte, 1);
    } catch (const base::INKException& exception) {
        std::printf("  (the service ended the connection: %s)\n",
                    exception.Message()->UTF8String());
    }
}

} // namespace

int main() {
    const BenchWorld world = PrepareWorld();
    const pid_t service = StartService(world);
    const std::vector<uint8_t> request = HostileRequest();
    std::printf("hostile request: %.1f MiB on the wire\n",
                static_cast<double>(request.size()) / (1 << 20));

    const double peakBefore = StatusMiB(service, "VmHWM");
    Send(world, request, request.size(), service, nullptr);
    std::printf("peak resident growth over the whole request: %.1f MiB\n",
                StatusMiB(service, "VmHWM") - peakBefore);

    const double residentBefore = StatusMiB(service, "VmRSS");
    double stalled = residentBefore;
    Send(world, request, request.size() - 4, service, &stalled);
    std::printf("resident growth while the request lacks its last 4 bytes: %.1f MiB\n",
                stalled - residentBefore);

    EndService(service, world);
    return 0;
}

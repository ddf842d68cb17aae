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
#include <nkfoundation/util/INKEncoding.h>
#include <platform/ExecutablePath.h>
#include <platform/ProcessSpawn.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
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

constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";
// About the bytes of one framed "Exist" request for the benchmark's path.
constexpr std::size_t kRawMessageBytes = 160;

fs::path benchFolder;
fs::path existingFile;

data::INKString* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

// Private folders, a settings file naming them, the debug marker and the file to ask about.
void PrepareFolders() {
    char pattern[] = "/tmp/kitro-service-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    benchFolder = pattern;
    fs::create_directory(benchFolder / "sock");
    fs::permissions(benchFolder / "sock", fs::perms::owner_all);
    fs::create_directories(benchFolder / "log");
    std::ofstream(benchFolder / "log" / "KitroLog_Debug") << "";
    fs::create_directories(benchFolder / "work" / "projects" / "media" / "clips");
    existingFile = benchFolder / "work" / "projects" / "media" / "clips" / "take-01.wav";
    std::ofstream(existingFile) << "RIFF";
    const fs::path settings = benchFolder / "kitro.properties";
    std::ofstream(settings) << "kitroservice.socketDirectory = " << (benchFolder / "sock").string()
                            << "\nkitroservice.logDirectory = " << (benchFolder / "log").string()
                            << "\nkitroservice.allowedRoots = " << (benchFolder / "work").string()
                            << "\n";
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    ::setenv("KITRO_SETTINGS", settings.c_str(), 1);
}

// The service beside the benchmark, or the one KITRO_BENCH_SERVICE names (to compare builds
// side by side). Its standard error goes to a file in the bench folder.
pid_t StartService() {
    const char* named = std::getenv("KITRO_BENCH_SERVICE");
    const fs::path service =
        named != nullptr ? fs::path(named)
                         : fs::path(platform::executablePath()).parent_path() / "KitroService";
    const int saved = ::dup(STDERR_FILENO);
    const int errors = ::open((benchFolder / "service.err").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(errors, STDERR_FILENO);
    pid_t pid = 0;
    const std::error_code error = platform::spawnProcess(service.string(), {}, {}, pid);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(errors);
    if (error) {
        std::fprintf(stderr, "cannot start %s: %s\n", service.c_str(), error.message().c_str());
        std::exit(1);
    }
    const fs::path socket = benchFolder / "sock" / (std::string(kPipeName) + ".socket");
    for (int tries = 0; tries < 500 && !fs::exists(socket); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

void ServiceExist(benchmark::State& state) {
    base::AutoReleaseScope pool;
    Ref<io::WinNamedPipe> pipe = io::ConnectPipe(Text(kPipeName), (benchFolder / "sock").string(),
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
    PrepareFolders();
    const pid_t service = StartService();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "one client / raw socket ping-pong", "ServiceExist/real_time/threads:1",
               "RawSocketPingPong/real_time");
    PrintRatio(reporter, "eight clients / one client", "ServiceExist/real_time/threads:8",
               "ServiceExist/real_time/threads:1");
    benchmark::Shutdown();
    ::kill(service, SIGTERM);
    platform::ProcessExit exit;
    (void)platform::waitForProcessExit(service, std::chrono::milliseconds(5000), exit);
    fs::remove_all(benchFolder);
    return 0;
}

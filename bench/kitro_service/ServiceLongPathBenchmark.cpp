// The service's CPU time for one request with a long path, per shape of path: names under a
// missing folder, a run of "..", a run of ".", for every request that walks a path, and paths
// under the kernel's bound that pass through 40 links of about 4 KiB each. Each shape is sent
// once over its own connection; the time reported is the CPU time the service process spent
// meanwhile (user and system, from /proc), not the time the client waited. Run:
// build/bin/bench_kitro_service_long_path (the service is taken from the same folder unless
// KITRO_BENCH_SERVICE names another build; --benchmark_filter picks shapes).
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>

#include "BenchService.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace nkfoundation;
namespace fs = std::filesystem;

namespace {

using namespace kitro_service_bench;

constexpr std::size_t kKiB = 1024;
// Folders of the chain that each long link leads down: "d/" each, so the link's target stays
// just under the kernel's bound for a path.
constexpr int kChainLevels = 1900;
// Pairs of links a path through the chain passes: 40 links in all, as many as the kernel
// follows in one path.
constexpr int kLinkPairs = 20;

BenchWorld world;
pid_t service = 0;

// User and system time the service has used so far, in seconds.
double ServiceCpuSeconds() {
    std::ifstream stat("/proc/" + std::to_string(service) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which is in parentheses and may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stoull(field);
        } else if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The work folder followed by repeat until the path holds at least bytes bytes.
std::string Repeated(const std::string& start, const std::string& repeat, std::size_t bytes) {
    std::string path = world.workFolder().string() + start;
    path.reserve(bytes + repeat.size());
    while (path.size() < bytes) {
        path += repeat;
    }
    return path;
}

// Sends one request with the given string arguments (and "forceDelete" for "DeleteFile") and
// reports the service's CPU time for it as the iteration's time.
void MeasureRequest(benchmark::State& state, const char* request,
                    const std::vector<std::pair<const char*, std::string>>& args) {
    base::AutoReleaseScope pool;
    Ref<io::WinNamedPipe> pipe = io::ConnectPipe(Text(kPipeName), world.socketFolder().string(),
                                                 platform::PeerPolicy({::geteuid()}));
    Ref<ncomm::NCClient> client = ncomm::ConnectClient(pipe.get());
    data::MutableMap* map = data::MakeMutableMap(static_cast<int32_t>(args.size() + 1));
    for (const auto& [key, value] : args) {
        map->Put(Text(key), Text(value));
    }
    map->Put(Text("forceDelete"), data::True());
    for (auto _ : state) {
        const double before = ServiceCpuSeconds();
        const ncomm::NCReply reply = client->Call(Text(request), map);
        state.SetIterationTime(ServiceCpuSeconds() - before);
        const INKType* results = reply.result->Get(Text("results"));
        state.counters["answered_true"] = results != nullptr && results->Equals(data::True());
    }
    client->EndTransmission();
}

// One request per shape, timed by the service's CPU.
void OneRequest(benchmark::internal::Benchmark* shape) {
    shape->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

void ExistUnderMissingFolder(benchmark::State& state) {
    MeasureRequest(
        state, "Exist",
        {{"srcPath", Repeated("/none", "/a", static_cast<std::size_t>(state.range(0)))}});
}
BENCHMARK(ExistUnderMissingFolder)
    ->Arg(64 * kKiB)
    ->Arg(256 * kKiB)
    ->Arg(4096 * kKiB)
    ->Apply(OneRequest);

void IsDirectoryThroughParents(benchmark::State& state) {
    MeasureRequest(state, "IsDirectory", {{"srcPath", Repeated("/none", "/..", 1024 * kKiB)}});
}
void IsFileThroughDots(benchmark::State& state) {
    MeasureRequest(state, "IsFile", {{"srcPath", Repeated("", "/.", 1024 * kKiB)}});
}
void IsLinkUnderMissingFolder(benchmark::State& state) {
    MeasureRequest(state, "IsLink", {{"srcPath", Repeated("/none", "/a", 1024 * kKiB)}});
}
void CreateDirectoryUnderMissingFolder(benchmark::State& state) {
    MeasureRequest(state, "CreateDirectory", {{"srcPath", Repeated("/new", "/a", 512 * kKiB)}});
}
void DeleteFileUnderMissingFolder(benchmark::State& state) {
    MeasureRequest(state, "DeleteFile", {{"srcPath", Repeated("/none", "/a", 512 * kKiB)}});
}
void CopyFolderUnderMissingFolders(benchmark::State& state) {
    MeasureRequest(state, "CopyFile",
                   {{"srcPath", world.workFolder().string() + "/folder"},
                    {"destPath", Repeated("/new-copy", "/a", 512 * kKiB)}});
}
void DirectoryIsEmptyUnderMissingFolder(benchmark::State& state) {
    MeasureRequest(state, "directoryIsEmpty", {{"srcPath", Repeated("/none", "/a", 512 * kKiB)}});
}
// Blanks around a short path are trimmed: what is left is a path the kernel takes.
void ExistPaddedWithBlanks(benchmark::State& state) {
    const std::string blanks(2048 * kKiB, ' ');
    MeasureRequest(state, "Exist",
                   {{"srcPath", blanks + world.workFolder().string() + "/file" + blanks}});
}
// Runs of ".." that stay at "/", just under the kernel's bound.
void ExistThroughParentsOfTheRoot(benchmark::State& state) {
    std::string path;
    while (path.size() + 3 + world.workFolder().string().size() + 5 < PATH_MAX) {
        path += "/..";
    }
    MeasureRequest(state, "Exist", {{"srcPath", path + world.workFolder().string() + "/file"}});
}
BENCHMARK(ExistPaddedWithBlanks)->Apply(OneRequest);
BENCHMARK(ExistThroughParentsOfTheRoot)->Apply(OneRequest);
BENCHMARK(IsDirectoryThroughParents)->Apply(OneRequest);
BENCHMARK(IsFileThroughDots)->Apply(OneRequest);
BENCHMARK(IsLinkUnderMissingFolder)->Apply(OneRequest);
BENCHMARK(CreateDirectoryUnderMissingFolder)->Apply(OneRequest);
BENCHMARK(DeleteFileUnderMissingFolder)->Apply(OneRequest);
BENCHMARK(CopyFolderUnderMissingFolders)->Apply(OneRequest);
BENCHMARK(DirectoryIsEmptyUnderMissingFolder)->Apply(OneRequest);

// "/work/L/x/L/x/.../file": each L leads down the whole chain, each x at its bottom back to the
// work folder, so the path passes 40 links and every name of their targets.
std::string ThroughLongLinks(const std::string& last) {
    std::string path = world.workFolder().string();
    for (int pair = 0; pair < kLinkPairs; ++pair) {
        path += "/L/x";
    }
    return path + "/" + last;
}
void ExistThroughLongLinks(benchmark::State& state) {
    MeasureRequest(state, "Exist", {{"srcPath", ThroughLongLinks("file")}});
}
void IsDirectoryThroughLongLinksToMissing(benchmark::State& state) {
    MeasureRequest(state, "IsDirectory", {{"srcPath", ThroughLongLinks("none/../file")}});
}
void DeleteFileThroughLongLinks(benchmark::State& state) {
    MeasureRequest(state, "DeleteFile", {{"srcPath", ThroughLongLinks("none")}});
}
void CopyFileThroughLongLinks(benchmark::State& state) {
    MeasureRequest(
        state, "CopyFile",
        {{"srcPath", ThroughLongLinks("file")}, {"destPath", ThroughLongLinks("none/copy")}});
}
BENCHMARK(ExistThroughLongLinks)->Apply(OneRequest);
BENCHMARK(IsDirectoryThroughLongLinksToMissing)->Apply(OneRequest);
BENCHMARK(DeleteFileThroughLongLinks)->Apply(OneRequest);
BENCHMARK(CopyFileThroughLongLinks)->Apply(OneRequest);

// A path under the kernel's bound that goes down the chain, existingLevels folders, and then
// names as many folders to make as fit.
void CreateDirectoryBelowTheChain(benchmark::State& state) {
    std::string path = world.workFolder().string() + "/chain";
    for (int64_t level = 0; level < state.range(0); ++level) {
        path += "/d";
    }
    while (path.size() + 2 < PATH_MAX) {
        path += "/n";
    }
    MeasureRequest(state, "CreateDirectory", {{"srcPath", path}});
}
BENCHMARK(CreateDirectoryBelowTheChain)->Arg(1000)->Arg(kChainLevels)->Apply(OneRequest);

// The chain of folders under the work folder, its links, and a file to find.
void MakeChainAndLinks() {
    const fs::path work = world.workFolder();
    std::ofstream(work / "file") << "x";
    fs::create_directory(work / "folder");
    std::ofstream(work / "folder" / "inside") << "x";
    fs::create_directory(work / "chain");
    int folder = ::open((work / "chain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string target = "chain";
    for (int level = 0; level < kChainLevels && folder >= 0; ++level) {
        ::mkdirat(folder, "d", 0755);
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        target += "/d";
    }
    if (folder < 0 || ::symlinkat(work.c_str(), folder, "x") != 0) {
        std::perror("the chain of folders");
        std::exit(1);
    }
    ::close(folder);
    fs::create_symlink(target, work / "L");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    world = PrepareWorld();
    MakeChainAndLinks();
    service = StartService(world);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EndService(service, world);
    return 0;
}

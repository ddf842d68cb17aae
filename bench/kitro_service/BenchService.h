// What the service benchmarks share: a private world for the built KitroService (socket, log
// and work folders, and a settings file naming them), and the service started in it.
#pragma once

#include <nkfoundation/data/INKString.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kitro_service_bench {

inline constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";

// The folders of one run, all under folder.
struct BenchWorld {
    std::filesystem::path folder;
    std::filesystem::path socketFolder() const { return folder / "sock"; }
    std::filesystem::path workFolder() const { return folder / "work"; }
};

// Makes the private folders and the settings file (socket folder, log folder with the debug
// marker, work folder as the allowed root) and points KITRO_SETTINGS at it; exits on failure.
BenchWorld PrepareWorld();

// Starts the service beside the benchmark, or the one KITRO_BENCH_SERVICE names (to compare
// builds side by side), with its standard error in the world's folder, and waits for its pipe.
pid_t StartService(const BenchWorld& world);

// Ends the service and removes the world.
void EndService(pid_t service, const BenchWorld& world);

// Appends word as the wire format's big-endian 32-bit number.
void AppendWord(std::vector<uint8_t>& bytes, uint32_t word);

// Appends the wire form of ["Exist", {"x": ...}] up to the value of "x", which the caller
// appends next.
void AppendExistRequestHead(std::vector<uint8_t>& bytes);

// A size line of /proc/<pid>/status ("VmHWM", "VmRSS") in MiB.
double StatusMiB(pid_t pid, const std::string& key);

// An autoreleased library string of UTF-8 text.
nkfoundation::data::INKString* Text(const std::string& text);

} // namespace kitro_service_bench

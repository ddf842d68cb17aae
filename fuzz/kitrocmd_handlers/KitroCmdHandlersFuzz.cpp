// Runs the whole KitroCmd flow (options, their handlers, the exit code) against a fake core
// library. The input's first line is the fake core's answer script (FakeCore.h); every further
// line is one word of the command line. The tool's console output is thrown away; its files
// (log, notifications, settings) live in a private folder.
#include "../support/FuzzSupport.h"
#include "FakeCore.h"

#include "ProgramFlow.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Command lines longer than this only repeat what shorter ones reach.
constexpr size_t kMostWords = 12;

class DiscardingBuffer : public std::streambuf {
protected:
    int overflow(int character) override { return character; }
};

// The environment a run of the tool reads, the same private world as the tool's own tests give
// it: stores, feed, notification inbox, accounts, and a product directory that does not exist, so
// no launch finds a program to start. The data folder is a file, so the tool runs without its
// log: the log is made once per process and kept, and here the tool runs many times in one
// process.
void prepareWorld(const fuzz_support::ScratchFolder& folder) {
    const std::string root = folder.path().string();
    std::map<std::string, std::string> environment = vell_test::toolWorldEnvironment(root);
    environment["XDG_DATA_HOME"] = root + "/data-is-a-file";
    for (const auto& [name, value] : environment) {
        if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
            fuzz_support::fail("cannot set " + name);
        }
    }
    for (const char* subfolder : {"home", "tmp", "config", "cache", "runtime"}) {
        std::filesystem::create_directories(folder.path() / subfolder);
    }
    std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
    fuzz_support::writeFile(root + "/kitro.properties", "");
    fuzz_support::writeFile(root + "/data-is-a-file", "");
}

// Once per process: the private world, the fake core and a console that goes nowhere (the
// sanitizers and libFuzzer write to the standard error descriptor, which stays).
void prepareProcess() {
    static fuzz_support::ScratchFolder folder("kitrocmd-handlers-fuzz");
    prepareWorld(folder);
    kitrocmd_fuzz::installFakeCore(kitroCore());
    // Never destroyed: the standard streams flush into it at the very end of the process.
    static auto* const discard = new DiscardingBuffer;
    std::cout.rdbuf(discard);
    std::cerr.rdbuf(discard);
    std::clog.rdbuf(discard);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDOUT_FILENO) < 0) {
        fuzz_support::fail("cannot silence the console");
    }
    ::close(nothing);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (prepareProcess(), true);
    (void)prepared;
    std::vector<std::string> lines =
        fuzz_support::splitInput(fuzz_support::bytesOf(data, size), "\n", kMostWords + 1);
    kitrocmd_fuzz::restartFakeCore(lines.front());
    std::vector<std::string> words = {"KitroCmd"};
    words.insert(words.end(), lines.begin() + 1, lines.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    runKitroCmd(static_cast<int>(words.size()), argv.data());
    return 0;
}

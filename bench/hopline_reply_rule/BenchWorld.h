// What the messaging benchmarks share: a private world for this process and the programs it
// starts (their own HOME, TMPDIR, XDG folders and installed-products store, so their own mailslot
// folder), and test hosts started in it.
#pragma once

#include "orvex_melq_fixture/TemporaryStore.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace reply_bench {

// Made before anything else of the library runs; removed with everything in it.
class PrivateWorld {
public:
    PrivateWorld();
    ~PrivateWorld();
    PrivateWorld(const PrivateWorld&) = delete;
    PrivateWorld& operator=(const PrivateWorld&) = delete;

    // The folder that holds every mailslot of the world's user.
    std::string mailslotFolder() const;
    // The world's installed-products store.
    orvex_melq::fixture::TemporaryStore& store() { return *store_; }

private:
    std::string root_;
    std::unique_ptr<orvex_melq::fixture::TemporaryStore> store_;
};

// Starts `program` with `arguments` in this process's environment, its standard input on
// `input` (-1: /dev/null), its standard output on `output` and its standard error on /dev/null.
// Answers the process id, or -1.
pid_t spawnProgram(const char* program, const std::vector<std::string>& arguments, int input,
                   int output);

// The test host of the acceptance tests, started with `arguments`; closing its input ends it.
class TestHost {
public:
    explicit TestHost(const std::vector<std::string>& arguments);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The first line it printed ("ready ...", "asking", "silent <n>"); empty when it died.
    const std::string& firstLine() const { return firstLine_; }
    // Everything else it prints until it ends.
    std::string readToEnd();
    void suspend();
    void resume();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string firstLine_;
};

} // namespace reply_bench

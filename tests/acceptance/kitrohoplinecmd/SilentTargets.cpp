// The test host's "--silent" mode: one process that holds the names of many targets and never
// reads what is written to them, as stopped applications would: writes to them succeed until a
// name's queue is full, and no answer ever comes.
#include "TestHostModes.h"

#include "Context/HoplineLibrary.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/Specifier.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace VoObjects;

// Holds the command endpoint names of "silent1-1.0" to "silent<count>-1.0", prints "silent" and
// how many it holds, and keeps them until its standard input ends.
int holdSilentTargets(int argc, char** argv) {
    if (argc != 4 || !Hopline::init(argv[2], true)) {
        return 1;
    }
    const int count = std::atoi(argv[3]);
    std::vector<std::unique_ptr<Hopline::InterAppStream>> names;
    for (int i = 1; i <= count; ++i) {
        const std::string specifier = "silent" + std::to_string(i) + "-1.0";
        auto name = std::make_unique<Hopline::InterAppStream>(
            Hopline::threadEndpointName(specifier.c_str()).data(), false);
        if (name->isOpen()) {
            names.push_back(std::move(name));
        }
    }
    std::printf("silent %zu\n", names.size());
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    names.clear();
    return Hopline::terminate() ? 0 : 1;
}

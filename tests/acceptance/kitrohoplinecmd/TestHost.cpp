// A small host application for the tool's tests and demo: starts the messaging library under
// the specifier given as its first argument, registers its main endpoint, prints "ready" and
// its command endpoint's name, and pumps until its standard input closes. With "--launch TARGET"
// among its arguments it then launches that target through the library and prints "launched 1"
// or "launched 0".
#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/HoplineThread.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kPumpIntervalMs = 50;
constexpr int kIncomingAndOutgoing = 3;

// True once the standard input is at its end (or broken).
bool inputClosed() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kPumpIntervalMs) <= 0) {
        return false;
    }
    char buffer[64];
    return read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

// The target after "--launch", or null.
const char* targetToLaunch(int argc, char** argv) {
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--launch") == 0) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    using namespace VoObjects;
    if (argc < 2 || !Hopline::init(argv[1], true)) {
        return 1;
    }
    HoplineContext* context = Hopline::currentContext();
    context->registerEndpoint("main");
    SoString name = context->thread()->threadName();
    for (int i = 0; i < 500 && name.isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        name = context->thread()->threadName();
    }
    std::printf("ready %s\n", name.data());
    if (const char* target = targetToLaunch(argc, argv)) {
        std::printf("launched %d\n", Hopline::launch(target, nullptr, 0, context) ? 1 : 0);
    }
    std::fflush(stdout);
    while (!inputClosed()) {
        Hopline::pump(kIncomingAndOutgoing, nullptr);
    }
    return Hopline::terminate() ? 0 : 1;
}

// A small host application for the tool's tests and demo. Started with a specifier as its first
// argument, it starts the messaging library under it, registers its main endpoint, prints
// "ready" and its command endpoint's name, and pumps until its standard input closes; each line
// it reads asks how many pump calls have completed, which it answers as "pumps <n>". Started
// with "--ask", it is another application that asks one question of a target and prints the
// answer.
#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/HoplineThread.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using namespace VoObjects;

constexpr int kPumpIntervalMs = 50;
constexpr int kIncomingAndOutgoing = 3;

// Waits a pump interval for the standard input; false once it is at its end (or broken).
// Every line read is answered with the number of pump calls completed so far.
bool answerInput(unsigned long pumps) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kPumpIntervalMs) <= 0) {
        return true;
    }
    char buffer[64];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
        return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] == '\n') {
            std::printf("pumps %lu\n", pumps);
        }
    }
    std::fflush(stdout);
    return true;
}

int host(const char* ownSpecifier) {
    if (!Hopline::init(ownSpecifier, true)) {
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
    std::fflush(stdout);
    unsigned long pumps = 0;
    while (answerInput(pumps)) {
        Hopline::pump(kIncomingAndOutgoing, nullptr);
        ++pumps;
    }
    return Hopline::terminate() ? 0 : 1;
}

// --ask <own specifier> <target> <command> <seconds> [<body>]: prints "asking", then the
// target's answer.
int ask(int argc, char** argv) {
    if (argc < 6 || !Hopline::init(argv[2], true)) {
        return 1;
    }
    std::printf("asking\n");
    std::fflush(stdout);
    const SoString body(argc > 6 ? argv[6] : "");
    const SoString answer =
        Hopline::sendCommand(argv[3], argv[4], std::atoll(argv[5]), argc > 6 ? &body : nullptr);
    std::printf("%s", answer.data());
    std::fflush(stdout);
    return Hopline::terminate() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--ask") == 0) {
        return ask(argc, argv);
    }
    return argc < 2 ? 1 : host(argv[1]);
}

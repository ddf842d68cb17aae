// A small host application for the tool's tests and demo. Started with a specifier as its first
// argument, it starts the messaging library under it, registers its main endpoint, prints
// "ready" and its command endpoint's name, and pumps until its standard input closes; each line
// it reads asks how many pump calls have completed, which it answers as "pumps <n>". With
// "--launch TARGET" among its arguments it first launches that target through the library and
// prints "launched 1" or "launched 0". Started with "--ask", it is another application that
// asks one question of a target and prints the answer; with "--converse", one that asks the
// questions it reads (see converse); with "burst", a sender of many messages at once (see
// runBurst); with "--threads", one that asks in several threads at once (AskingThreads.cpp);
// with "--silent", one that holds target names it never reads (SilentTargets.cpp).
#include "TestHostModes.h"

#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/EchoRequest.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/HoplineThread.h"
#include "Endpoint/MsgHandler.h"
#include "Hopline/Message.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The target after "--launch", or null.
const char* targetToLaunch(int argc, char** argv) {
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--launch") == 0) {
            return argv[i + 1];
        }
    }
    return nullptr;
}

// <own specifier> [--launch <target>]: the host.
int host(int argc, char** argv) {
    if (!Hopline::init(argv[1], true)) {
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

// One question of converse. After a restart the library does not start a second time, but
// init has opened the own reply name anew: the question then goes out through the echo request
// itself.
SoString askOnce(const char* target, const char* command, long long seconds) {
    if (Hopline::currentContext() != nullptr) {
        return Hopline::sendCommand(target, command, seconds, nullptr);
    }
    return Hopline::echoRequest(Hopline::echoTarget(target).data(), true, command, std::rand(),
                                seconds, nullptr, nullptr);
}

// --converse <own specifier>: prints "asking", then reads lines "<target> <seconds> <command>"
// and answers each with the target's answer on one line, one question after another, until its
// standard input ends. A line "restart" ends the library and starts it again under the same
// name (answered "restarted").
int converse(int argc, char** argv) {
    if (argc != 3 || !Hopline::init(argv[2], true)) {
        return 1;
    }
    std::printf("asking\n");
    std::fflush(stdout);
    char line[600];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        char target[256];
        long long seconds = 0;
        char command[256];
        if (std::strcmp(line, "restart\n") == 0) {
            Hopline::terminate();
            Hopline::init(argv[2], true);
            std::printf("restarted\n");
        } else if (std::sscanf(line, "%255s %lld %255s", target, &seconds, command) == 3) {
            std::printf("%s\n", askOnce(target, command, seconds).data());
        }
        std::fflush(stdout);
    }
    return Hopline::currentContext() == nullptr || Hopline::terminate() ? 0 : 1;
}

// Counts the notices of one type word.
class NoticeCounter : public VoObjects::Hopline::MsgHandler {
public:
    NoticeCounter(const char* type, std::atomic<int>* count) : type_(type), count_(count) {}
    int32_t handle(int32_t, VoObjects::Hopline::Message&, VoObjects::SoString*) override {
        ++*count_;
        return 0;
    }
    VoObjects::SoString type() const override { return VoObjects::SoString(type_); }

private:
    const char* type_;
    std::atomic<int>* count_;
};

// burst <own specifier> <target endpoint> <count>: sends <count> messages that ask for
// "Received" (and so "Processed") notices from its main endpoint to the target, while a second
// thread pumps the replies in; prints "delivered" with the number of messages written and
// "replies" with the number of notices that came back within 30 seconds.
int runBurst(int argc, char** argv) {
    if (argc != 3 || !Hopline::init(argv[0], true)) {
        return 1;
    }
    const int count = std::atoi(argv[2]);
    Hopline::Endpoint* endpoint = Hopline::currentContext()->registerEndpoint("main");
    std::atomic<int> replies{0};
    endpoint->addHandler(std::make_shared<NoticeCounter>("Received", &replies));
    endpoint->addHandler(std::make_shared<NoticeCounter>("Processed", &replies));
    std::thread pumping([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (replies < 2 * count && std::chrono::steady_clock::now() < deadline) {
            if (!Hopline::pump(kIncomingAndOutgoing, nullptr)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        Hopline::Message message;
        message.target.assign(argv[1]);
        message.type.assign("Render");
        message.body.assign("job");
        message.responseRequest.assign("Received");
        delivered += endpoint->send(message, false, 0, nullptr) ? 1 : 0;
    }
    pumping.join();
    std::printf("delivered %d replies %d\n", delivered, replies.load());
    return Hopline::terminate() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--ask") == 0) {
        return ask(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--converse") == 0) {
        return converse(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--threads") == 0) {
        return askInThreads(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--silent") == 0) {
        return holdSilentTargets(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "burst") == 0) {
        return runBurst(argc - 2, argv + 2);
    }
    return argc < 2 ? 1 : host(argc, argv);
}

// The test host's "--threads" mode: an application whose threads ask at the same time, each its
// own target its own question in a loop, and which tells afterwards how each thread's questions
// were answered (AskingTally.h).
#include "AskingTally.h"
#include "TestHostModes.h"

#include "Context/HoplineLibrary.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VoObjects;
using hoplinecmd_test::AskingTally;

// The answers taken for another question that one thread prints, at most.
constexpr long kWrongAnswersShown = 3;

struct Asking {
    std::string target;
    long long seconds = 0;
    std::string command;
};

// The question a thread asks the `count`-th time: every "#" of its command becomes
// "<thread>x<count>", so that a forward word's value, which is the answer, is unique.
std::string questionOf(const std::string& command, size_t thread, long count) {
    const std::string unique = std::to_string(thread) + "x" + std::to_string(count);
    std::string question;
    for (char character : command) {
        if (character == '#') {
            question += unique;
        } else {
            question += character;
        }
    }
    return question;
}

// A forward word with a value is answered with that value (with none, it is not answered);
// STATUS with the pump thread's state.
bool isOwnAnswer(const std::string& question, const std::string& answer) {
    const size_t equals = question.find('=');
    if (equals != std::string::npos) {
        return equals + 1 < question.size() && answer == question.substr(equals + 1);
    }
    return question == "STATUS" && (answer == "IDLE" || answer == "PUMPING" || answer == "BUSY");
}

class Printer {
public:
    void line(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

private:
    std::mutex lock_;
};

AskingTally askUntil(const Asking& asking, size_t thread, std::chrono::steady_clock::time_point end,
                     std::chrono::milliseconds pause, Printer& printer) {
    AskingTally tally;
    tally.target = asking.target;
    tally.command = asking.command;
    while (std::chrono::steady_clock::now() < end) {
        const std::string question = questionOf(asking.command, thread, tally.asked++);
        const std::string answer =
            Hopline::sendCommand(asking.target.c_str(), question.c_str(), asking.seconds, nullptr)
                .data();
        if (isOwnAnswer(question, answer)) {
            ++tally.answered;
        } else if (answer == "Timeout") {
            ++tally.timedOut;
        } else if (++tally.wrong <= kWrongAnswersShown) {
            printer.line("wrong " + asking.target + " " + question + " -> " + answer);
        }
        std::this_thread::sleep_for(pause);
    }
    return tally;
}

} // namespace

// Prints "asking" once the library runs, then a line per answer taken for another question (a
// few per thread), then one tally line per thread.
int askInThreads(int argc, char** argv) {
    if (argc < 8 || (argc - 5) % 3 != 0 || !Hopline::init(argv[2], true)) {
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    const std::chrono::milliseconds pause(std::atoi(argv[4]));
    std::vector<Asking> askings;
    for (int i = 5; i + 2 < argc; i += 3) {
        askings.push_back({argv[i], std::atoll(argv[i + 1]), argv[i + 2]});
    }
    Printer printer;
    printer.line("asking");
    std::vector<AskingTally> tallies(askings.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < askings.size(); ++i) {
        threads.emplace_back([&, i] { tallies[i] = askUntil(askings[i], i, end, pause, printer); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const AskingTally& tally : tallies) {
        printer.line(formatTally(tally));
    }
    return Hopline::terminate() ? 0 : 1;
}

// What one asking thread of the test host's "--threads" mode reports: how many questions it
// asked one target, and how many of them got their own answer, "Timeout", or something else
// (an answer taken for another question, or a result word). One line per thread:
//   thread <target> <command> asked <n> answered <n> timeout <n> wrong <n>
// The test host writes these lines; the tests and benchmarks that run it read them.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hoplinecmd_test {

struct AskingTally {
    std::string target;
    std::string command;
    long asked = 0;
    long answered = 0;
    long timedOut = 0;
    long wrong = 0;
};

inline std::string formatTally(const AskingTally& tally) {
    return "thread " + tally.target + " " + tally.command + " asked " +
           std::to_string(tally.asked) + " answered " + std::to_string(tally.answered) +
           " timeout " + std::to_string(tally.timedOut) + " wrong " + std::to_string(tally.wrong);
}

inline std::optional<AskingTally> parseTally(const std::string& line) {
    std::istringstream words(line);
    std::string tag;
    std::string asked;
    std::string answered;
    std::string timedOut;
    std::string wrong;
    AskingTally tally;
    if (words >> tag >> tally.target >> tally.command >> asked >> tally.asked >> answered >>
            tally.answered >> timedOut >> tally.timedOut >> wrong >> tally.wrong &&
        tag == "thread" && asked == "asked" && answered == "answered" && timedOut == "timeout" &&
        wrong == "wrong") {
        return tally;
    }
    return std::nullopt;
}

// The tallies among `text`'s lines, in their order.
inline std::vector<AskingTally> parseTallies(const std::string& text) {
    std::vector<AskingTally> tallies;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (std::optional<AskingTally> tally = parseTally(line)) {
            tallies.push_back(*tally);
        }
    }
    return tallies;
}

// The sum of the tallies for `target`.
inline AskingTally tallyFor(const std::vector<AskingTally>& tallies, const std::string& target) {
    AskingTally sum;
    sum.target = target;
    for (const AskingTally& tally : tallies) {
        if (tally.target == target) {
            sum.asked += tally.asked;
            sum.answered += tally.answered;
            sum.timedOut += tally.timedOut;
            sum.wrong += tally.wrong;
        }
    }
    return sum;
}

} // namespace hoplinecmd_test

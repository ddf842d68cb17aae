// Questions whose answers are their own, asked alone or in a gathering, and a tally of what each
// got: its own answer, none, or one that is not its own (another question's, most likely).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace endpointtest {

// The application every row expects to be answered throughout, and the time-out of the
// questions to it.
inline constexpr const char* kOther = "other-1.0";
inline constexpr int64_t kOtherTimeout = 3;

struct Question {
    std::string target;
    std::string command;
    std::string body;
    int64_t timeout = 0;
    // What it gets when it is answered: its own answer; "NOERROR" without a time-out.
    std::string own;
};

// "re:" + a command of its own, as a scripted target answers.
Question scriptedQuestion(const char* target, int64_t timeout);
// "FWDERRORS=" + a text of its own, answered with that text by pump threads.
Question forwardQuestion(const char* target, int64_t timeout);
// "INFO" with a body of its own, put off by a scripted target and answered with its records.
Question infoQuestion(const char* target, int64_t timeout);
// A question that no answer comes to.
Question silentQuestion(const char* target, const char* command, int64_t timeout);

enum class Outcome { Own, Unanswered, NotItsOwn };

class Tally {
public:
    // Tallies `answer` to `question` and tells what it was: "Timeout" and "UNDEFINED" (not
    // written) leave it unanswered.
    Outcome record(const Question& question, const std::string& answer);
    // Tallies what a question to `target` got, told as `what`.
    void recordOutcome(const std::string& target, Outcome outcome, const std::string& what);
    int count(const std::string& target, Outcome outcome) const;
    // Over all targets.
    int count(Outcome outcome) const;
    // One line for each question with that outcome (to `target`, when given), in their order.
    std::string lines(Outcome outcome, const std::string& target = "") const;

private:
    struct Line {
        std::string target;
        Outcome outcome;
        std::string what;
    };

    mutable std::mutex lock_;
    std::map<std::string, std::array<int, 3>> counts_;
    std::vector<Line> lines_;
};

void PrintTo(Outcome outcome, std::ostream* out);

// How a row asks: each question alone (echoRequest), or its questions together in one gathering
// (gatherEchoes) that also asks the other application a question of its own.
enum class Way { Plain, Gathering };

void PrintTo(Way way, std::ostream* out);

// Asks questions the way of a row and tallies their answers. Threads may share one.
class Asker {
public:
    Asker(Way way, Tally& tally) : way_(way), tally_(tally) {}

    Way way() const { return way_; }
    Outcome ask(const Question& question);
    // One outcome for each question, in their order.
    std::vector<Outcome> askAll(const std::vector<Question>& questions);

private:
    Way way_;
    Tally& tally_;
};

} // namespace endpointtest

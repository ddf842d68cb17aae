/*
 * Builds questions whose expected answer is unique to this process and call, so a wrong answer
 * cannot pass for the right one. They are asked either one by one through echoRequest or all at
 * once through gatherEchoes. Tally sorts each answer into Own, Unanswered or NotItsOwn for its
 * target under a mutex. It also keeps one descriptive line per question, for reporting the ones
 * with a given outcome.
 */
#include "AnswerTally.h"

#include "Endpoint/EchoRequest.h"
#include "Endpoint/ResultWords.h"
#include "VoObjects/HoplineServices.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace endpointtest {

namespace {

using VoObjects::SoString;
using VoObjects::Hopline::CommandQuestion;

// A text no other question of any process of the test carries.
std::string uniqueText(const char* prefix) {
    // The counter is atomic, so threads of one process never share a number, and the pid separates
    // processes: the first call in process 1234 with prefix "Q" gives "Q1234-1".
    static std::atomic<int> last{0};
    return prefix + std::to_string(::getpid()) + "-" + std::to_string(++last);
}

Question question(const char* target, std::string command, std::string body, int64_t timeout,
                  std::string own) {
    // With no time-out nothing is awaited, so the expected answer is kNoError rather than the
    // question's own text.
    return {target, std::move(command), std::move(body), timeout,
            timeout <= 0 ? VoObjects::Hopline::kNoError : std::move(own)};
}

} // namespace

Question scriptedQuestion(const char* target, int64_t timeout) {
    const std::string command = uniqueText("Q");
    // A scripted target answers "re:" followed by the command, for example "re:Q1234-1".
    return question(target, command, "", timeout, "re:" + command);
}

Question forwardQuestion(const char* target, int64_t timeout) {
    const std::string listener = uniqueText("u");
    // The listener name is both the forward target and the expected answer.
    return question(target, "FWDERRORS=" + listener, "", timeout, listener);
}

Question infoQuestion(const char* target, int64_t timeout) {
    const std::string sections = uniqueText("s");
    // The unique text travels in the body, and "records of " plus that text comes back.
    return question(target, "INFO", sections, timeout, "records of " + sections);
}

Question silentQuestion(const char* target, const char* command, int64_t timeout) {
    // With a time-out the expected text is empty, which never counts as Own: a timeout or
    // kUndefined tallies as Unanswered, anything else as NotItsOwn.
    return question(target, command, "", timeout, "");
}

Outcome Tally::record(const Question& question, const std::string& answer) {
    using namespace VoObjects::Hopline;
    // Own is tested first and needs a non-empty expected text, so a matching kNoError for a
    // question without time-out counts as Own.
    const Outcome outcome = !question.own.empty() && answer == question.own  ? Outcome::Own
                            : answer == kTimeoutWord || answer == kUndefined ? Outcome::Unanswered
                                                                             : Outcome::NotItsOwn;
    recordOutcome(question.target, outcome,
                  "asked " + question.target + " \"" + question.command + "\" (" +
                      std::to_string(question.timeout) + " s), got \"" + answer + "\"");
    return outcome;
}

void Tally::recordOutcome(const std::string& target, Outcome outcome, const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    // The enum value indexes the three counters, and the map's operator[] starts a new target with
    // all three at zero.
    ++counts_[target][static_cast<size_t>(outcome)];
    lines_.push_back({target, outcome, what});
}

int Tally::count(const std::string& target, Outcome outcome) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = counts_.find(target);
    // An unknown target counts 0 without being added to the map.
    return found == counts_.end() ? 0 : found->second[static_cast<size_t>(outcome)];
}

int Tally::count(Outcome outcome) const {
    std::lock_guard<std::mutex> guard(lock_);
    int total = 0;
    for (const auto& target : counts_) {
        total += target.second[static_cast<size_t>(outcome)];
    }
    return total;
}

std::string Tally::lines(Outcome outcome, const std::string& target) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const Line& line : lines_) {
        // An empty target selects the lines of every target, in the order they were recorded.
        if (line.outcome == outcome && (target.empty() || line.target == target)) {
            text += line.what + "\n";
        }
    }
    return text;
}

void PrintTo(Outcome outcome, std::ostream* out) {
    const char* names[] = {"Own", "Unanswered", "NotItsOwn"};
    *out << names[static_cast<size_t>(outcome)];
}

void PrintTo(Way way, std::ostream* out) {
    *out << (way == Way::Plain ? "Plain" : "Gathering");
}

Outcome Asker::ask(const Question& question) {
    // A single question goes through askAll, so both ways record and tally in one place.
    return askAll({question}).front();
}

std::vector<Outcome> Asker::askAll(const std::vector<Question>& questions) {
    std::vector<Outcome> outcomes;
    if (way_ == Way::Plain) {
        for (const Question& question : questions) {
            // An empty body is passed as nullptr rather than as an empty text.
            const SoString body(question.body.c_str());
            const SoString answer = VoObjects::Hopline::echoRequest(
                question.target.c_str(), true, question.command.c_str(), 42, question.timeout,
                question.body.empty() ? nullptr : &body, nullptr);
            outcomes.push_back(tally_.record(question, answer.data()));
        }
        return outcomes;
    }
    std::vector<Question> asked = questions;
    // Every gathering also asks kOther, adding a forward question to it unless the caller already
    // asked it.
    const bool asksOther =
        std::any_of(questions.begin(), questions.end(),
                    [](const Question& question) { return question.target == kOther; });
    if (!asksOther) {
        asked.push_back(forwardQuestion(kOther, kOtherTimeout));
    }
    std::vector<CommandQuestion> gathered;
    for (const Question& question : asked) {
        gathered.push_back({SoString(question.target.c_str()), SoString(question.command.c_str()),
                            question.timeout, SoString(question.body.c_str()), SoString()});
    }
    VoObjects::Hopline::gatherEchoes(gathered, 9, nullptr);
    // gatherEchoes fills each answer at its question's position. The added kOther question is
    // tallied, but only the caller's questions get an outcome returned, so the result matches the
    // input one to one.
    for (size_t i = 0; i < asked.size(); ++i) {
        const Outcome outcome = tally_.record(asked[i], gathered[i].answer.data());
        if (i < questions.size()) {
            outcomes.push_back(outcome);
        }
    }
    return outcomes;
}

} // namespace endpointtest

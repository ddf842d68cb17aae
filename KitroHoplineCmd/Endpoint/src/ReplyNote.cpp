// The note a reply name keeps for its next holder: which targets may still answer to it.
#include "ReplyRecord.h"

#include <string_view>

namespace VoObjects::Hopline::detail {

namespace {

constexpr char kOwesAnswer = 'N';
constexpr char kOwesPutOffAnswer = 'P';

void addLine(std::string& note, char kind, const std::string& target) {
    note += kind;
    note += ' ';
    note += target;
    note += '\n';
}

} // namespace

std::string noteOf(const StreamConversations& record) {
    std::string note;
    for (const auto& [target, conversation] : record.conversations) {
        // A name with a line end would end its line early: no endpoint is named so.
        if (target.find('\n') != std::string::npos) {
            continue;
        }
        if (conversation.owesNormal()) {
            addLine(note, kOwesAnswer, target);
        }
        const uint32_t putOff = conversation.putOffOwed + (conversation.putOffOut ? 1 : 0);
        for (uint32_t i = 0; i < putOff; ++i) {
            addLine(note, kOwesPutOffAnswer, target);
        }
    }
    return note;
}

void startFromNote(StreamConversations& record, const std::string& note) {
    const EchoClock::time_point now = EchoClock::now();
    std::string_view rest(note);
    while (!rest.empty() && record.conversations.size() < kMostConversations) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() < 3 || line[1] != ' ') {
            continue;
        }
        const std::string target(line.substr(2));
        if (line[0] == kOwesAnswer) {
            Conversation& conversation = record.conversations[target];
            // Something written before this holder may still be answered.
            conversation.uncertainThrough = ++conversation.lastWrite;
        } else if (line[0] == kOwesPutOffAnswer) {
            Conversation& conversation = record.conversations[target];
            if (conversation.putOffOwed < kMostPutOffOwed) {
                ++conversation.putOffOwed;
            }
            // Its age counts from now: when it was asked is not known.
            conversation.putOffOwedSince = now;
        }
    }
    record.keptNote = note;
}

} // namespace VoObjects::Hopline::detail

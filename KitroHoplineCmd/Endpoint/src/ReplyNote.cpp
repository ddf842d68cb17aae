// The note a reply name keeps for its next holder: which targets may still answer to it.
#include "ReplyRecord.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

namespace VoObjects::Hopline::detail {

namespace {

constexpr char kOwesAnswer = 'N';
constexpr char kOwesPutOffAnswer = 'P';

// Seconds since 1970, the clock that holders in other processes share.
int64_t wallSeconds(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// Takes the decimal number at the front of `text`, and the space after it.
std::optional<uint64_t> takeNumber(std::string_view& text) {
    uint64_t number = 0;
    size_t digits = 0;
    for (; digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9';
         ++digits) {
        number = number * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    if (digits == 0 || digits >= text.size() || text[digits] != ' ') {
        return std::nullopt;
    }
    text.remove_prefix(digits + 1);
    return number;
}

} // namespace

std::string noteOf(const StreamConversations& record) {
    const EchoClock::time_point now = EchoClock::now();
    const auto wallNow = std::chrono::system_clock::now();
    std::string note;
    for (const auto& [target, conversation] : record.conversations) {
        // A name with a line end would end its line early: no endpoint is named so.
        if (target.find('\n') != std::string::npos) {
            continue;
        }
        if (conversation.owesNormal()) {
            note += kOwesAnswer;
            note += ' ' + target + '\n';
        }
        const uint32_t putOff = conversation.putOffOwed + (conversation.putOffOut ? 1 : 0);
        if (putOff > 0) {
            // The age of the debt goes on in the next holder from when it began here.
            const EchoClock::time_point since =
                conversation.putOffOwed > 0 ? conversation.putOffOwedSince : now;
            const auto began = wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(now - since);
            note += kOwesPutOffAnswer;
            note += ' ' + std::to_string(putOff) + ' ' + std::to_string(wallSeconds(began)) + ' ' +
                    target + '\n';
        }
    }
    return note;
}

void startFromNote(StreamConversations& record, const std::string& note,
                   const std::function<bool(const std::string&)>& isHeld) {
    const EchoClock::time_point now = EchoClock::now();
    const int64_t wallNow = wallSeconds(std::chrono::system_clock::now());
    std::string_view rest(note);
    while (!rest.empty() && record.conversations.size() < kMostConversations) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.size() < 3 || line[1] != ' ') {
            continue;
        }
        const char kind = line[0];
        line.remove_prefix(2);
        std::optional<uint64_t> count;
        std::optional<uint64_t> began;
        if (kind == kOwesPutOffAnswer) {
            count = takeNumber(line);
            began = takeNumber(line);
            if (!count || !began || *count == 0) {
                continue;
            }
        } else if (kind != kOwesAnswer) {
            continue;
        }
        const std::string target(line);
        if (target.empty()) {
            continue;
        }
        if (kind == kOwesAnswer) {
            Conversation& conversation = record.conversations[target];
            // Something written before this holder may still be answered.
            conversation.uncertainThrough = ++conversation.lastWrite;
            if (!isHeld(target)) {
                conversation.goneBeforeLook = record.looksBegun + 1;
            }
            continue;
        }
        const auto elapsed = std::chrono::seconds(
            std::clamp<int64_t>(wallNow - static_cast<int64_t>(std::min<uint64_t>(*began, INT64_MAX)),
                                0, std::chrono::duration_cast<std::chrono::seconds>(owedReplyAge()).count()));
        if (elapsed >= owedReplyAge()) {
            continue;
        }
        Conversation& conversation = record.conversations[target];
        conversation.putOffOwed = static_cast<uint32_t>(std::min<uint64_t>(*count, kMostPutOffOwed));
        conversation.putOffOwedSince = now - elapsed;
        if (!isHeld(target)) {
            conversation.goneBeforeLook = record.looksBegun + 1;
        }
    }
    record.keptNote = note;
}

} // namespace VoObjects::Hopline::detail

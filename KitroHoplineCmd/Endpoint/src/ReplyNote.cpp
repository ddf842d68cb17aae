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

// The first character of each note line is its kind; startFromNote skips lines of any other kind.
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
    // At most 19 digits are taken, so `number * 10` cannot overflow. A 20th digit leaves a digit
    // where the space must be, so the number is refused.
    for (; digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9';
         ++digits) {
        number = number * 10 + static_cast<uint64_t>(text[digits] - '0');
    }
    // Example: "12 x" gives 12 and leaves "x". A bare "12" with nothing after it, or "12x", gives
    // none and leaves `text` as it was.
    if (digits == 0 || digits >= text.size() || text[digits] != ' ') {
        return std::nullopt;
    }
    text.remove_prefix(digits + 1);
    return number;
}

} // namespace

void Conversation::owePutOff(uint64_t sequence, const std::string& holder) {
    // `putOffReadSince` is reset, so the age of the debts restarts only once a fence answered
    // after this write shows it read.
    putOffOwed = std::min(putOffOwed + 1, kMostPutOffOwed);
    putOffOwedThrough = sequence;
    putOffReadSince.reset();
    putOffAskedOf = holder;
    putOffGoneBeforeLook = 0;
}

void Conversation::endPutOffDebts() {
    putOffOwed = 0;
    putOffOwedThrough = 0;
    putOffReadSince.reset();
    putOffAskedOf.clear();
    putOffGoneBeforeLook = 0;
}

std::string noteOf(const StreamConversations& record) {
    // EchoClock measures ages inside this process. The system clock gives seconds that a holder in
    // another process can compare.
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
        // A put-off question still out counts as one more debt, because the next holder has no
        // asker waiting on it.
        const uint32_t putOff = conversation.putOffOwed + (conversation.putOffOut ? 1 : 0);
        if (putOff > 0) {
            // The age of read debts goes on in the next holder from when it began here.
            int64_t readSince = 0;
            if (conversation.putOffOwed > 0 && conversation.putOffReadSince) {
                // The EchoClock age is carried over to the wall clock. Example: the debts were
                // read 30 s ago and the wall clock reads 1000, so 970 is written. A count made
                // only of the question out has no age and writes 0.
                readSince = wallSeconds(
                    wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  now - *conversation.putOffReadSince));
            }
            const std::string& holder = conversation.putOffOut != nullptr
                                            ? conversation.putOffOut->holder
                                            : conversation.putOffAskedOf;
            note += kOwesPutOffAnswer;
            // An empty holder is written as "-" because startFromNote refuses a line whose holder
            // field is empty.
            note += ' ' + std::to_string(putOff) + ' ' + std::to_string(std::max<int64_t>(readSince, 0)) +
                    ' ' + (holder.empty() ? std::string("-") : holder) + ' ' + target + '\n';
        }
    }
    return note;
}

void startFromNote(StreamConversations& record, const std::string& note,
                   const std::function<bool(const std::string&)>& isHeld) {
    const EchoClock::time_point now = EchoClock::now();
    const int64_t wallNow = wallSeconds(std::chrono::system_clock::now());
    std::string_view rest(note);
    // Once the map is full, the remaining lines are dropped.
    while (!rest.empty() && record.conversations.size() < kMostConversations) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line with no line end is taken whole.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A line needs a kind, a space, and at least one more character.
        if (line.size() < 3 || line[1] != ' ') {
            continue;
        }
        const char kind = line[0];
        line.remove_prefix(2);
        std::optional<uint64_t> count;
        std::optional<uint64_t> readSince;
        std::string holder;
        if (kind == kOwesPutOffAnswer) {
            count = takeNumber(line);
            readSince = takeNumber(line);
            const size_t space = line.find(' ');
            // A count of 0 is refused. Everything after the holder's space is the target, so the
            // target may contain spaces.
            if (!count || !readSince || *count == 0 || space == 0 ||
                space == std::string_view::npos) {
                continue;
            }
            holder = std::string(line.substr(0, space));
            line.remove_prefix(space + 1);
        } else if (kind != kOwesAnswer) {
            continue;
        }
        const std::string target(line);
        if (target.empty()) {
            continue;
        }
        // A target named on both an N line and a P line shares one conversation.
        Conversation& conversation = record.conversations[target];
        if (!isHeld(target)) {
            // An unheld target ends after the next look that empties the stream (endLook).
            conversation.goneBeforeLook = record.looksBegun + 1;
        }
        if (kind == kOwesAnswer) {
            // Something written before this holder may still be answered.
            conversation.uncertainThrough = ++conversation.lastWrite;
            continue;
        }
        conversation.owePutOff(++conversation.lastWrite, holder == "-" ? std::string() : holder);
        // The count from the note replaces the single debt that owePutOff just added, and is
        // capped at 64.
        conversation.putOffOwed =
            static_cast<uint32_t>(std::min<uint64_t>(*count, kMostPutOffOwed));
        if (*readSince > 0) {
            // Example: wallNow 1000 and readSince 970 give 30 s elapsed. With a 60 s age, the
            // debts end 30 s from now. A time in the future counts as 0.
            const int64_t elapsed =
                wallNow - static_cast<int64_t>(std::min<uint64_t>(*readSince, INT64_MAX));
            if (std::chrono::seconds(std::max<int64_t>(elapsed, 0)) >= owedReplyAge()) {
                conversation.endPutOffDebts();
            } else {
                conversation.putOffReadSince = now - std::chrono::seconds(std::max<int64_t>(elapsed, 0));
            }
        }
        // A conversation that owes nothing once its aged debts have ended is not kept.
        if (conversation.isIdle()) {
            record.conversations.erase(target);
        }
    }
    // Set to the note as it was read, so updateNote writes a new note only when noteOf gives
    // something different.
    record.keptNote = note;
}

} // namespace VoObjects::Hopline::detail

// The reply rule's record of one stream: its conversations, who reads it, and its note
// (Endpoint/ReplyRule.h states the rule).
#pragma once

#include "Endpoint/ReplyRule.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>

namespace VoObjects::Hopline::detail {

// One question as its conversation and its asker share it.
struct Asked {
    SoString target;
    SoString text;
    Expected expected = Expected::Answer;
    EchoClock::time_point deadline;
    // A write of it was tried; one succeeded, and `sequence` is its place among the
    // conversation's writes; `holder` is the opening of the target's name it went to.
    bool attempted = false;
    bool written = false;
    uint64_t sequence = 0;
    std::string holder;
    bool done = false;
    SoString result;
};

// A fence out: its body's number and its place among the conversation's writes.
struct Fence {
    uint64_t number = 0;
    uint64_t sequence = 0;
    EchoClock::time_point writtenAt;
};

// What one stream has going on with one target.
struct Conversation {
    // The number of the last write to the target; every write takes the next.
    uint64_t lastWrite = 0;
    // Writes up to this number may still be answered by blocks that cannot be told apart from
    // a later question's answer; 0 when none may.
    uint64_t uncertainThrough = 0;
    // Fences out, oldest first.
    std::deque<Fence> fences;
    // The question out that expects an answer, and the put-off one.
    std::shared_ptr<Asked> out;
    std::shared_ptr<Asked> putOffOut;
    // How many put-off answers are owed that no question waits for, and the place among the
    // writes of the last of them.
    uint32_t putOffOwed = 0;
    uint64_t putOffOwedThrough = 0;
    // Since when a fence's answer has shown that the target read the put-off requests owed (a
    // target that reads its mailbox answers them or drops them as it put them off); from then
    // on they end at the age.
    std::optional<EchoClock::time_point> putOffReadSince;
    // Which opening of the target's name the last of them was written to (empty: not known),
    // and, once another holds the name or nobody does, the look after which they end.
    std::string putOffAskedOf;
    uint64_t putOffGoneBeforeLook = 0;
    // The askers waiting for their turn, in the order they came.
    std::deque<Asked*> waiting;
    // Nobody held the target's name when the stream's look of this number was the last begun;
    // 0 while that is not known. Once a later look has emptied the stream, all that the gone
    // endpoint sent has been read, and the conversation can end.
    uint64_t goneBeforeLook = 0;

    bool owesNormal() const { return out != nullptr || uncertainThrough != 0; }
    bool owesPutOff() const { return putOffOut != nullptr || putOffOwed > 0; }
    // Notes one more put-off answer owed, for the write numbered `sequence` to `holder`.
    void owePutOff(uint64_t sequence, const std::string& holder);
    void endPutOffDebts();
    bool isIdle() const { return !owesNormal() && !owesPutOff(); }
};

struct StreamConversations : StreamRecord {
    std::mutex guard;
    // Told whenever a block was routed, a question ended or the reader let go.
    std::condition_variable news;
    bool reading = false;
    // The number of looks at the stream begun so far (they are numbered as they begin).
    uint64_t looksBegun = 0;
    // When a look last found the mailbox about full.
    EchoClock::time_point crowdedAt;
    // Keyed by the target's endpoint name.
    std::map<std::string, Conversation> conversations;
    // The note last kept with the stream's name.
    std::string keptNote;
    // The further reply stream for sends without a time-out; only the shared stream has one.
    std::unique_ptr<InterAppStream> further;
    bool furtherTried = false;
};

// The most put-off answers one conversation may be owed.
inline constexpr uint32_t kMostPutOffOwed = 64;

// The note that tells what `record` may still be owed: "N " and the target's name for targets
// that may still answer; "P ", the number of put-off answers owed, the second (since 1970) their
// age began or 0 while it has not, the opening of the target's name they were written to or
// "-", and the target's name.
std::string noteOf(const StreamConversations& record);
// Starts the conversations that a note left by an earlier holder names as owing, except put-off
// debts past their age; those with targets that `isHeld` finds gone are marked so.
void startFromNote(StreamConversations& record, const std::string& note,
                   const std::function<bool(const std::string&)>& isHeld);

} // namespace VoObjects::Hopline::detail

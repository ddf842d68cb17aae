// The echo request: one message to another application's command endpoint and the wait for its
// answer, reported as the answer text or one of the result words.
#pragma once

#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineServices.h"
#include "VoObjects/SoString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace VoObjects::Hopline {

// Target text that stands for every target of the application directory.
inline constexpr const char* kAllRunningApps = "allRunningApps";

// The target of an echo command as it is sent: "allRunningApps" unchanged, any other text
// normalised as a specifier.
SoString echoTarget(const char* target);

// Sends `command` (empty: "ECHO_REQUEST") under the header "ECHO_REQUEST" (or "ECHO_RESPONSE"
// when `isRequest` is false) to the command endpoint of `target`, through the shared stream,
// and waits at most `timeoutSeconds` for the answer. Returns the answer or a result word
// (empty when there is no shared stream). `answered`, when given, counts the targets that gave
// an answer. Which reply answers it, and when it may be written, is the reply rule's
// (Endpoint/ReplyRule.h): waiting for its turn counts against its time-out ("Timeout" when the
// turn does not come); a request without time-out is written at once.
SoString echoRequest(const char* target, bool isRequest, const char* command, int32_t serial,
                     int64_t timeoutSeconds, const SoString* body, int32_t* answered);

// Writes `message` through `stream` and, when it has a time-out, waits that long for the reply
// of its target as the reply rule decides it (Endpoint/ReplyRule.h). Its "ECHO_REQUEST" header
// (its body when that says "SEE BODY") is the result; otherwise a result word.
SoString sendAndWait(const Message& message, BaseInterAppStream& stream);

// Asks the questions that have no answer yet (targets already normalised) through the shared
// stream and waits for all answers together, until the longest single time-out has passed.
// Questions to different targets are out at the same time; questions to one target are asked
// one after another, each within its own time-out, under the reply rule
// (Endpoint/ReplyRule.h). Once a target lets a question that expects an answer go unanswered,
// its later questions are not asked: their answer is "Timeout", as is the answer of every
// question left when the shared stream is missing; a question that expects none only ends with
// its time. `whileWaiting`, when given, is called between looks at the stream, at least every
// few milliseconds.
void gatherEchoes(std::vector<CommandQuestion>& questions, int32_t serial,
                  const std::function<void()>& whileWaiting);

} // namespace VoObjects::Hopline

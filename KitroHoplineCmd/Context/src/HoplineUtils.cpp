/*
 * Keeps a timer that takes the current time in milliseconds when it is built, and a logger that
 * puts the given text under a fixed log header.
 */
#include "Context/Diagnostics.h"

#include "Hopline/Message.h"
#include "VoObjects/HoplineSystem.h"

namespace VoObjects::HoplineUtils {

Timer::Timer() : start_(Hopline::nowMilliseconds()) {}

Timer::~Timer() = default;

void logText(const SoString& text) {
    Hopline::Message message;
    message.type.assign("HoplineUtils::logText");
    message.body.assign("HL LOG ------------------\n");
    message.body.append(text);
}

} // namespace VoObjects::HoplineUtils

/*
 * Ignores the class name and reports that no window was raised.
 */
#include "Launch/WindowActivation.h"

namespace VoObjects::Hopline {

bool activateWindow(const std::string&) {
    return false;
}

} // namespace VoObjects::Hopline

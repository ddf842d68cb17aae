// Starting targets and raising their windows. This platform has no target windows to raise, and
// the directory starts no process yet: both operations answer that nothing happened.
#include "Directory/HoplineConnector.h"

namespace VoObjects::Hopline {

bool HoplineConnector::launchTarget(const char*, const SoString&, bool, void*) {
    return false;
}

void HoplineConnector::activateTarget(const char*) {}

} // namespace VoObjects::Hopline

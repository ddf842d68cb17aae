#include "Directory/HoplineConnector.h"

namespace VoObjects::Hopline {

void HoplineConnector::diagnostics(SoString&, const char*) {}

} // namespace VoObjects::Hopline

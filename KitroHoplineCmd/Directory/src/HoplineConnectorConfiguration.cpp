// Configuration documents, comparison and merging of directories, and known targets that run
// without being installed. Not offered yet: each operation answers that it did nothing.
#include "Directory/HoplineConnector.h"

namespace VoObjects::Hopline {

SoString HoplineConnector::writeConfiguration(const char*) {
    return SoString();
}

bool HoplineConnector::mergeFrom(HoplineConnector&) {
    return false;
}

bool HoplineConnector::equals(HoplineConnector&) {
    return false;
}

bool HoplineConnector::validate(HoplineConnector&) {
    return false;
}

bool HoplineConnector::addRunningBuiltIns() {
    return false;
}

} // namespace VoObjects::Hopline

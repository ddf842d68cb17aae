/*
 * Counts, per serial, the messages still awaited; dropOne lowers a serial's count and reports
 * whether any remain.
 */
#include "Endpoint/AwaitedSerials.h"

namespace VoObjects::Hopline {

bool AwaitedSerials::dropOne(int32_t serial) {
    const auto counted = counts_.find(serial);
    if (counted == counts_.end()) {
        return false;
    }
    if (--counted->second > 0) {
        return true;
    }
    counts_.erase(counted);
    return false;
}

} // namespace VoObjects::Hopline

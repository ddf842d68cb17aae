// Reading the fields of the library's JSON replies that the host's polling loops act on.
#pragma once

#include <cstdint>
#include <string>

namespace quillo_host {

struct ProgressCounts {
    int64_t completed = 0;
    int64_t total = 0;

    bool operator!=(const ProgressCounts& other) const {
        return completed != other.completed || total != other.total;
    }
};

// "isResultAvailable" of a poll reply; false for a reply that is not a JSON object.
bool isResultAvailable(const std::string& reply);

// "status" of a media-information poll reply; empty when missing.
std::string replyStatus(const std::string& reply);

// "completedSyncRequests" and "totalSyncRequests" of a progress reply.
ProgressCounts progressCounts(const std::string& reply);

} // namespace quillo_host

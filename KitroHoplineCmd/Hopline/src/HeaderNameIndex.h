// Finding the custom headers a parse has read by name, so that a repeated name replaces the
// earlier value without a walk of the whole list.
#pragma once

#include "Hopline/Message.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace VoObjects::Hopline {

// Open addressing over the positions of `headers`: four bytes a slot and at most four slots a
// header, so the index costs little beside the headers themselves. Valid while headers are only
// appended.
class HeaderNameIndex {
public:
    explicit HeaderNameIndex(const std::vector<Header>& headers) : headers_(headers) {}

    // The position of the header named `name`, or -1.
    int64_t find(std::string_view name) const;
    // Takes in the header just appended at the end.
    void addLast();

private:
    size_t slotOf(std::string_view name) const;
    void grow();

    const std::vector<Header>& headers_;
    std::vector<uint32_t> slots_; // a position + 1; 0 = free
    size_t indexed_ = 0;
};

} // namespace VoObjects::Hopline

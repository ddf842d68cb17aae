#include "HeaderNameIndex.h"

#include <functional>
#include <random>

namespace VoObjects::Hopline {

namespace {

// Drawn once per process. A fuzz build takes a fixed one instead: there each run must walk the
// same slots for the same inputs, and no peer is kept from guessing it.
uint64_t processSeed() {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    return 0x9e3779b97f4a7c15ULL;
#else
    return (static_cast<uint64_t>(std::random_device()()) << 32) ^ std::random_device()();
#endif
}

// The slot a name starts its search at. The text comes from a peer, who could pick names whose
// plain hashes share their low bits and so make every search walk one long run of slots: the
// hash is mixed with a seed drawn once per process, which the peer cannot know.
size_t startSlot(std::string_view name, size_t mask) {
    static const uint64_t seed = processSeed();
    uint64_t mixed = std::hash<std::string_view>()(name) ^ seed;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<size_t>(mixed ^ (mixed >> 31)) & mask;
}

} // namespace

size_t HeaderNameIndex::slotOf(std::string_view name) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = startSlot(name, mask);
    while (slots_[slot] != 0 && headers_[slots_[slot] - 1].nameView() != name) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

int64_t HeaderNameIndex::find(std::string_view name) const {
    if (slots_.empty()) {
        return -1;
    }
    const uint32_t taken = slots_[slotOf(name)];
    return taken == 0 ? -1 : static_cast<int64_t>(taken) - 1;
}

void HeaderNameIndex::addLast() {
    // Kept at most half full, so that a search ends soon at a free slot.
    if (2 * (indexed_ + 1) > slots_.size()) {
        grow();
    }
    const size_t position = headers_.size() - 1;
    slots_[slotOf(headers_[position].nameView())] = static_cast<uint32_t>(position + 1);
    ++indexed_;
}

void HeaderNameIndex::grow() {
    slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
    for (size_t position = 0; position < indexed_; ++position) {
        slots_[slotOf(headers_[position].nameView())] = static_cast<uint32_t>(position + 1);
    }
}

} // namespace VoObjects::Hopline

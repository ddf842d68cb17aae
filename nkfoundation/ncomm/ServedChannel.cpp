/*
 * Holds the channel that the calling thread serves in a thread-local pointer, set and restored by
 * ServedChannelScope.
 */
#include "nkfoundation/ncomm/ServedChannel.h"

namespace nkfoundation::ncomm {
namespace {

thread_local io::INKChannel* g_servedChannel = nullptr;

} // namespace

io::INKChannel* ServedChannel() {
    return g_servedChannel;
}

// Saving the previous value lets scopes nest; the destructor puts back the outer channel rather
// than null.
ServedChannelScope::ServedChannelScope(io::INKChannel* channel) : previous_(g_servedChannel) {
    g_servedChannel = channel;
}

ServedChannelScope::~ServedChannelScope() {
    g_servedChannel = previous_;
}

} // namespace nkfoundation::ncomm

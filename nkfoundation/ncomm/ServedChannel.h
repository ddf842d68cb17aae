// Which connection the calling thread serves: the request host marks each worker thread with
// its channel for as long as it serves it, so that a request handler can ask the channel about
// its peer (a pipe's peer user, for example) without the request carrying it.
#pragma once

#include "nkfoundation/io/Channel.h"

namespace nkfoundation::ncomm {

// The channel of the connection served on the calling thread; null on a thread that serves none.
io::INKChannel* ServedChannel();

// Marks the calling thread as serving channel while it lives.
class ServedChannelScope {
public:
    explicit ServedChannelScope(io::INKChannel* channel);
    ~ServedChannelScope();
    ServedChannelScope(const ServedChannelScope&) = delete;
    ServedChannelScope& operator=(const ServedChannelScope&) = delete;

private:
    io::INKChannel* previous_;
};

} // namespace nkfoundation::ncomm

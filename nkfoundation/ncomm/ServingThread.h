// The threads on which the request host serves: each runs its work inside an autorelease pool
// under a name, and reports on the library log what escapes the work, as library threads do.
// A thin layer over std::thread until the library's own thread objects take its place.
#pragma once

#include "nkfoundation/data/INKString.h"

#include <functional>

namespace nkfoundation::ncomm {

// Starts a detached thread named name that runs work.
void StartServingThread(const data::INKString* name, std::function<void()> work);

// The name of the calling serving thread, "Main" on any other thread (borrowed).
data::INKString* CurrentThreadName();

} // namespace nkfoundation::ncomm

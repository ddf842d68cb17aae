// A core library made of answers: each call takes the next byte of an answer script and fails
// with a library status, reports a count (now and then an absurd one) or succeeds, handing back
// names, versions and records from a small world of awkward texts. Holds to the library's
// contract (sizes, buffer limits), so what goes wrong is the tool's.
#pragma once

#include "KitroCoreCalls.h"

#include <string>

namespace kitrocmd_fuzz {

// Puts the fake core in place of every call of the seam; each run starts with `answers`.
void installFakeCore(KitroCoreCalls& calls);
void restartFakeCore(const std::string& answers);

} // namespace kitrocmd_fuzz

// Small system utilities the messaging layer shares: the user's locale, the clocks, the
// process's own command line, file existence and library function look-up.
#pragma once

#include "VoObjects/SoString.h"

#include <cstdint>

namespace VoObjects::Hopline {

// The user's locale as language and country, lower case, joined by "_" (for example "de_de");
// the language alone when no country is known; "en_us" when nothing is known.
SoString userLocale();

// Milliseconds since 1970-01-01 00:00 UTC: statistics, set-up times and waits.
double nowMilliseconds();
// Seconds since 1970: message time stamps, time-outs and expiries.
int64_t nowSeconds();
// The local time of day of `seconds` as "%H:%M:%S".
SoString timeStamp(int64_t seconds);
// The local time of day now.
SoString timeStamp();

// The process's arguments after the program name, joined by one blank; returns true.
bool ownCommandLine(SoString& out);

// True when an entry of any kind exists at `path`.
bool fileExists(const char* path);

// The address of the exported function `name` of a loaded library, or null.
void* procAddress(void* library, const char* name);

// A text holding the single character "\".
SoString backslashText();

} // namespace VoObjects::Hopline

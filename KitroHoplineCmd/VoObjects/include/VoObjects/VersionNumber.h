// Version numbers as the directory and the specifier read and write them: always with "." as the
// decimal point, whatever locale the process using this library has set.
#pragma once

#include <string>

namespace VoObjects::Hopline {

// The number at the start of `text` as the standard text-to-double conversion reads it in the
// "C" locale; 0 for a null text or one that does not begin with a number.
double parseVersionNumber(const char* text);

// `value` printed as "%.15g" in the "C" locale, so that it reads back unchanged (2.0 gives "2",
// 7.5 gives "7.5").
std::string formatVersionNumber(double value);

} // namespace VoObjects::Hopline

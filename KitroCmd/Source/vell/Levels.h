// The level scale of the vell logger and the names that log lines show for it.
#pragma once

namespace vell {

constexpr int kLevelTrace = 10;
constexpr int kLevelDebug = 20;
constexpr int kLevelInfo = 30;
constexpr int kLevelWarn = 40;
constexpr int kLevelError = 50;
constexpr int kLevelFatal = 60;
constexpr int kLevelNone = 70;

// "TRACE" to "NONE" for the seven levels above, "ALL" for any other value.
const wchar_t* levelName(int level);

} // namespace vell

// The texts that stand for a result where the messaging library is asked for a value.
#pragma once

namespace VoObjects::Hopline {

inline constexpr const char* kInvalidSpec = "INVALIDSPEC";
inline constexpr const char* kNoInterAppStream = "NOINTERAPPSTREAM";
inline constexpr const char* kMsgToStringError = "MSGTOSTRINGERROR";
inline constexpr const char* kNoError = "NOERROR";
inline constexpr const char* kIsNotRunning = "ISNOTRUNNING";
inline constexpr const char* kIsNotInstalled = "ISNOTINSTALLED";
inline constexpr const char* kUndefined = "UNDEFINED";
inline constexpr const char* kTimeoutWord = "Timeout";

} // namespace VoObjects::Hopline

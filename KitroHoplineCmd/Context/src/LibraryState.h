// The messaging library's process-wide state: the current context, the serial numbers, the
// set-up and its times, and the directory refresh of `pump`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VoObjects {

class HoplineContext;
class HoplineSetupThread;

namespace Hopline::state {

// Written by init, set-up and terminate; read by every messaging thread.
inline std::atomic<HoplineContext*> current{nullptr};
// The last serial number handed out by any context; 1 before the first.
inline std::atomic<int32_t> lastSerial{1};

// Set-up. The mutex guards the set-up thread pointer and the times.
inline std::recursive_mutex setupMutex;
inline HoplineContext* setupContext = nullptr;
inline HoplineSetupThread* setupThread = nullptr;
// Set while one waiter joins and frees the set-up thread; the other waiters wait on
// `setupReaped` until it is clear again.
inline bool setupReaping = false;
inline std::condition_variable_any setupReaped;
inline std::atomic<bool> setupFinished{false};
inline double setupStartTime = 0;
inline double setupEndTime = 0;
inline double waitTime = 0;
// The first currentContext call with a context waits for set-up once.
inline std::atomic<bool> waitOnce{true};

// Seconds since 1970 of the last directory refresh by pump; 0 before the first.
inline std::atomic<int64_t> lastRefresh{0};

} // namespace Hopline::state
} // namespace VoObjects

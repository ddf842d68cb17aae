// Holds the engine's worker still between the points where the fuzz input lets it run, so that
// every poll sees the same state on every run: requests queue behind a task that waits for the
// gate to open, and opening it waits until every task queued so far has completed. What the
// worker does never races with the input's calls, and an input fuzzes the same code each time.
//
// Built without coverage: how often either thread finds the other not yet there follows the
// scheduler, and as coverage it would steer each fuzz run differently.
#pragma once

#include "soundalign/ISoundalign.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace fuzz_quillo {

class WorkerGate {
public:
    WorkerGate() = default;

    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // Queues a task on the engine that holds its worker until Open; sUnusedPath names no file.
    // The engine must not go (nor be replaced) while the gate is closed: its destruction waits
    // for the running task.
    void Close(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath);

    // Lets the worker run, and returns once every task queued before this call has completed.
    void Open(const std::string& sUnusedPath);

private:
    // The engine's callbacks refer to the gate only through counters it keeps for the whole
    // process, so which thread lets go of what last never depends on timing.
    std::mutex m_tMutex;
    std::condition_variable m_tChanged;
    uint64_t m_uiOpenings = 0;
    uint64_t m_uiDrained = 0;
    soundalign::ISoundalign* m_pHeldEngine = nullptr;
};

} // namespace fuzz_quillo

// Holds the engine's worker still between the points where the fuzz input lets it run, so that
// every poll sees the same state on every run: requests queue behind a task that waits for the
// gate to open, and opening it waits until every task queued so far has completed. What the
// worker does never races with the input's calls, and an input fuzzes the same code each time.
//
// Built without coverage: how often either thread finds the other not yet there follows the
// scheduler, and as coverage it would steer each fuzz run differently.
#pragma once

#include "soundalign/ISoundalign.h"

#include <memory>
#include <string>

namespace fuzz_quillo {

class WorkerGate {
public:
    WorkerGate();
    ~WorkerGate();

    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // Queues a task on the engine that holds its worker until Open; sUnusedPath names no file.
    // The engine must not go (nor be replaced) while the gate is closed: its destruction waits
    // for the running task.
    void Close(soundalign::ISoundalign& rEngine, const std::string& sUnusedPath);

    // Lets the worker run, and returns once every task queued before this call has completed.
    void Open(const std::string& sUnusedPath);

private:
    class Latch;

    std::shared_ptr<Latch> m_pHold;
    soundalign::ISoundalign* m_pEngine = nullptr;
};

} // namespace fuzz_quillo

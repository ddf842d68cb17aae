// Holds back the log lines of one thread, so that work done ahead on a helper thread is logged
// later, where and when its result is used, as if it had been done there.
#pragma once

#include "postkit/HeldLogLines.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace postkit {

// Decides, line by line, where the lines of a capture go when they share a budget with the lines
// of other captures. Asked on the capturing thread, outside the logger's lock; it may make the
// capturing thread wait until it can answer.
class CaptureHolder {
public:
    enum class Choice {
        Hold,     // keep the line; the holder has charged its cost
        WriteNow, // the lines are wanted now: write those held, then this one
        LetGo,    // nobody will take the lines: let go of those held and of this one
    };
    // Where a new line costing uiBytes (HeldLogLines::CostOf) goes.
    virtual Choice Place(size_t uiBytes) = 0;
    // Held lines of this cost were written or let go of: they are no longer held.
    virtual void Released(size_t uiBytes) = 0;

protected:
    ~CaptureHolder() = default;
};

// While it lives, ILogger::Log on the thread that made it keeps each line instead of writing it,
// formatted as at that moment: the level threshold, the length cut and the thread's own id are
// applied then. One capture per thread at a time.
//
// What a capture holds is bounded: once its lines would pass the byte limit it is full, lets go
// of every line it kept and keeps none after. A full capture's lines can no longer be written as
// they were made: the work they belong to is to be done again where it is needed. Within that
// bound, a holder (when given) decides where each line goes.
class ThreadLogCapture {
public:
    // Bytes of held lines (text and bookkeeping) a capture takes at most, unless set otherwise.
    static constexpr size_t kDefaultByteLimit = size_t{4} << 20;

    // pFull (may be null) is set when the capture becomes full, so that the capturing work can
    // stop early. pHolder (may be null: every line is held) outlives the capture.
    explicit ThreadLogCapture(std::atomic<bool>* pFull = nullptr, CaptureHolder* pHolder = nullptr);
    // Lets go of the lines not taken.
    ~ThreadLogCapture();

    ThreadLogCapture(const ThreadLogCapture&) = delete;
    ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

    // The lines kept so far, in order; the capture goes on empty (a full one stays full). Their
    // cost stays charged to the holder until the taker writes them or lets go of them.
    HeldLogLines TakeLines();

    // True once the lines passed the byte limit.
    bool IsFull() const { return m_bFull; }

    // Keeps one formatted line, unless that makes the capture full or the holder places it
    // elsewhere. Called by the logger on the capturing thread, outside the logger's lock.
    void Keep(std::string&& sLine);

    // The byte limit of captures made from now on (0: the default), for tests that fill one.
    static void SetByteLimit(size_t uiBytes);

private:
    void LetGoOfHeldLines();

    HeldLogLines m_tLines;
    const size_t m_uiByteLimit;
    bool m_bFull = false;
    std::atomic<bool>* m_pFull;
    CaptureHolder* m_pHolder;
};

// Writes lines kept by a capture to the log, in order, as one block. Lines kept while no logger
// existed were written as warnings already; a log replaced since takes them as they are.
void WriteCapturedLines(const std::vector<std::string>& tLines);
inline void WriteCapturedLines(const HeldLogLines& tLines) {
    WriteCapturedLines(tLines.Lines());
}

} // namespace postkit

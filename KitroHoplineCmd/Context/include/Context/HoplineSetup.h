// Building the process's messaging context once: synchronously or on a short-lived set-up
// thread, with the own specifier taken from the command line when it names one, and the
// current-context switch that hands endpoints over.
#pragma once

#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"
#include "VoObjects/Thread.h"

#include <atomic>
#include <cstdint>

namespace VoObjects {

class HoplineContext;

// The asynchronous set-up. It registers itself as the process's set-up thread when there is
// none, and forgets that again when deleted.
class HoplineSetupThread : public Thread {
public:
    explicit HoplineSetupThread(const char* ownSpecifier);
    ~HoplineSetupThread() override;

    void run() override;

    // Builds the context for `ownSpecifier` (or what the command line's "-specifier" and
    // "-instance" make of it) and makes it current; `error` becomes "INVALIDSPEC" when the
    // specifier is invalid, and no context is made then.
    static void setup(const char* ownSpecifier, SoString& error);

    bool isDone() const { return done_; }
    const SoString& result() const { return result_; }

private:
    SoString ownSpecifier_;
    SoString result_;
    std::atomic<bool> done_{false};
};

namespace Hopline {

// Makes `context` (or none) current. A new context adopts the old one's endpoints and serials;
// the old one is then destroyed.
void setCurrentContext(HoplineContext* context);
// False when set-up already finished; else runs it here. True when a context was made.
bool setupSynchronously(const char* ownSpecifier);
// False when set-up already finished; else starts the set-up thread. True.
bool startSetupThread(const char* ownSpecifier);
// Waits for a running set-up thread to end, then deletes it. True.
bool waitForSetup();
// True while a set-up thread exists that has not finished.
bool isSetupRunning();
// Records the end of set-up and reports its time.
void finishSetup();
// Puts "SETUPTIME" into the set-up context's status table: how long set-up took, and how long
// it was finished before the context was first needed ("left=") or how long that caller
// waited ("lost="), or "(synchronous setup)".
void reportSetupTime();
// Splits `text` at blanks, "=", ";", quotes and ":" (no empty tokens), appending new texts to
// `tokens` (the caller deletes them); returns the vector's count.
int32_t tokenize(const SoString& text, SoVector<SoString>& tokens);

} // namespace Hopline
} // namespace VoObjects

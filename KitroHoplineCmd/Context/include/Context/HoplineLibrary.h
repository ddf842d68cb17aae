// The messaging library's process-wide functions: start and end it, ask other applications for
// values, launch targets, drive the registered endpoints, and read the directory's targets, the
// own specifier and the diagnostics text.
#pragma once

#include "VoObjects/SoString.h"

#include <cstdint>

namespace VoObjects {
class HoplineContext;
}

namespace VoObjects::Hopline {

class Endpoint;

// Makes the user's ids, the shared "ping" stream, the directory and the message globals, then
// the context: on this thread when `synchronous`, else on a short-lived set-up thread. False
// when a context exists, when set-up already ran (the library cannot start twice), or (when
// synchronous) when the own specifier is invalid.
bool init(const char* ownSpecifier, bool synchronous);
// Destroys the context and every process-wide object of the library; false without a context.
bool terminate();
// Marks the current context's pump thread finished (running cleared, done signalled).
void stopThread();
// Drives the endpoints of `context` (the current one when null): bit 1 handles incoming
// messages, bit 2 writes outgoing ones; refreshes the directory at most once a minute. True
// when anything was done. Never to be called from the pump thread.
bool pump(int32_t flags, HoplineContext* context);
// The answer of `target` (normalised) to the echo `command` (null: a plain echo), waiting at
// most `timeoutSeconds`; empty without a pump thread, else a result word when there is none.
SoString sendCommand(const char* target, const char* command, int64_t timeoutSeconds,
                     const SoString* body);
// Starts `target` with launch parameters unless it already runs; `hidden` 0 shows it. True
// when it runs or was started.
bool launch(const char* target, const char* parameters, int32_t hidden, HoplineContext* context);
// The diagnostics records of the whole library, or (pretty) an indented text of them.
void getDiagnostics(SoString& out, bool pretty);
// The directory's target count, 0 without directory.
int32_t targetCount();
// The directory's specifier of target `index` (-1: the own application); empty without one.
SoString targetSpecifier(int32_t index);
// The current context's own specifier; empty without context.
SoString getOwnSpecifier();
// The current context; the first call waits for a running set-up once.
HoplineContext* currentContext();
// The main endpoint of `context`, or of the current one when null.
Endpoint* mainEndpoint(HoplineContext* context);

} // namespace VoObjects::Hopline

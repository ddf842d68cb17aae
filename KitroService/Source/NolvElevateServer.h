// The service process: one instance per socket folder, serving the file-operation commands to
// its clients over its pipe until it is told to quit.
#pragma once

#include "ServiceSettings.h"

class QuitChannel;

// Log, pipe server, delegate, request host and command table; false (with a message on the
// standard error stream) when the pipe server cannot be created.
bool StartServer(const ServiceSettings& settings, const QuitChannel& quit);
// Starts the thread that accepts connections and hands each to the request host.
void StartAcceptThread();
// Removes the logger and closes the pipe server, which ends the accept thread.
void StopServer();

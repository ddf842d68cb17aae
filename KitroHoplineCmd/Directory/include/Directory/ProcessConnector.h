// The process's one application directory, created when the messaging library starts and
// deleted when it ends.
#pragma once

#include "Directory/HoplineConnector.h"

namespace VoObjects::Hopline {

// A new directory of the named type for the own specifier, or null. An empty type or "default"
// means "PCD": the installed-products database directory, kept only when its first load
// succeeds. Any other type gives null.
HoplineConnector* createConnector(const char* ownSpecifier, const char* typeName);

// Creates the process's directory when there is none (it stays null when that fails); true.
bool ensureConnector(const char* ownSpecifier);

// Deletes the process's directory; true.
bool releaseConnector();

// The process's directory, or null.
HoplineConnector* theConnector();

} // namespace VoObjects::Hopline

// The batch wrapper that a console tool registered in the directory gets beside its executable.
#pragma once

#include "Directory/HLConnectorAppInfo.h"

namespace VoObjects::Hopline {

// Writes the wrapper, which starts the record's executable with up to nine arguments, and
// points the record's Path at it; a wrapper that cannot be written leaves the record as it is.
// The wrapper's name is the executable's with its three-letter extension replaced by "BAT",
// or with ".BAT" appended when it has none.
void wrapShellTool(HLConnectorAppInfo& record);

} // namespace VoObjects::Hopline

// A copy of a directory's contents, taken under its locks, so that two directories can be
// compared or merged without ever holding both directories' locks at once.
#pragma once

#include "Directory/HoplineConnector.h"

#include <vector>

namespace VoObjects::Hopline {

struct DirectorySnapshot {
    bool loaded = false; // false: the directory could not load, and the rest is empty
    std::vector<HLConnectorAppInfo> targets;
    std::vector<SoString> groupEntries;
};

// The directory's targets and group entries, loading it on demand.
DirectorySnapshot takeSnapshot(HoplineConnector& directory);

// Whether `directory` holds `entry` among its group entries.
bool holdsGroupEntry(const DirectorySnapshot& directory, const SoString& entry);

// Whether `directory` finds a target for `record`'s specifier (exactly, or the application of an
// instance) and that target equals `record` in every field but the process id.
bool holdsEqualTarget(HoplineConnector& directory, const HLConnectorAppInfo& record);

} // namespace VoObjects::Hopline

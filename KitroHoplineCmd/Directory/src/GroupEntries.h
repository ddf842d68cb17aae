// Group entries of the directory: texts "<group name>/<group version>/<member specifier>", for
// example "vy/3/harvo-2.0", where the member may end in ".*" for any minor version.
#pragma once

#include "VoObjects/SoString.h"
#include "VoObjects/SoVector.h"

namespace VoObjects::Hopline {

struct GroupEntry {
    SoString name;
    SoString version;
    SoString member;
};

// Splits at the first and the last "/"; false for a text with fewer than two of them.
bool splitGroupEntry(const SoString& text, GroupEntry& entry);

// Deletes every entry and leaves the vector empty.
void deleteGroupEntries(SoVector<SoString>& entries);

} // namespace VoObjects::Hopline

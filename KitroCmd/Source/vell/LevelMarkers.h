// Marker files in the temporary folder that lower a log target's level for diagnosis, without
// touching the program's settings.
#pragma once

#include <string>

namespace vell {

// The level a target runs at when `requested` is asked for and its file is named `fileName`.
// Checked in order in `temporaryFolder`: "<file stem>.trace" gives 10; "<file stem>.debug" gives
// 20 at most; then the same for "zelk.trace" and "zelk.debug". Only existence counts, and only
// of markers owned by the current user, since the folder may be shared with other users.
int levelWithMarkers(int requested, const std::string& fileName,
                     const std::string& temporaryFolder);

} // namespace vell

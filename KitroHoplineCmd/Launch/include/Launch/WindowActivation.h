// Bringing a target's main window to the front, found by its window class.
#pragma once

#include <string>

namespace VoObjects::Hopline {

// Raises the top-level window of class `className`; true when one was found and raised. An empty
// class name does nothing. The desktops this system runs on here have no windows of the targets
// that a class search could find, so the search finds nothing and nothing is raised.
bool activateWindow(const std::string& className);

} // namespace VoObjects::Hopline

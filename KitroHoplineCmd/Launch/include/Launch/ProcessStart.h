// Starting a target application's process, or opening a web target's address, and asking
// whether a process still runs.
#pragma once

#include <cstdint>
#include <string>

namespace VoObjects::Hopline {

// The prefix that marks a target's path as a web address.
inline constexpr const char* kWebTargetScheme = "https://";

// Starts `executable` with `parameters` (null: none), detached in a session of its own; `pid`
// gets the new process id, 0 when nothing was started or no process id is known.
//
// A web target (an executable that begins with "https://") is opened in the user's browser as
// the address + "?sender=" + the calling application's own specifier.
//
// Otherwise the program is `executable` as it stands, or, when it begins with a double quote,
// the path inside the quotes, whose trailing text then comes before the parameters. That text and
// the parameters are split into argument words by splitCommandLine, never read by a shell. A
// shell tool's batch wrapper (a ".bat" path) is read, and the tool it names is started with the
// first nine words; a file that is not exactly a wrapper is not started. The program starts in its
// own folder (the text before its last "/" or "\"), or in the caller's when the path has none.
// Started processes are reaped in the background once they end, so none is left behind as a zombie.
//
// True when the process was started or the address handed to the browser.
bool startProcess(const std::string& executable, const std::string* parameters, int32_t& pid);

// True while process `pid` runs and this process may signal it; false for 0, for a negative
// id, and for a process that has ended, reaped or not.
bool isProcessAlive(int32_t pid);

// Whether the text of a /proc/<pid>/stat file tells a process that has not ended: its state,
// after the parenthesised program name, is neither zombie nor dead. False for a text that holds
// no state.
bool processStatShowsLive(const std::string& statText);

} // namespace VoObjects::Hopline

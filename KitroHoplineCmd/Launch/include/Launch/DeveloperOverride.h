// The developer override of a target: a developer puts a shortcut (or an old program-information
// file) named "DeveloperApp" into the folder of an installed target, and the directory starts the
// program it names in place of the installed one.
#pragma once

#include <string>

namespace VoObjects::Hopline {

// The shortcut and program-information file names looked for beside a target's executable.
inline constexpr const char* kDeveloperShortcut = "DeveloperApp.lnk";
inline constexpr const char* kDeveloperProgramInformation = "DeveloperApp.pif";

// The folder part of `path`: the text up to and including its last "/" or "\"; empty when it
// has neither.
std::string folderWithSeparator(const std::string& path);

// The target a shortcut points to. Here a shortcut is a symbolic link; a relative target is
// taken from the link's own folder. The link path itself when it cannot be read or points
// nowhere.
std::string resolveShortcut(const std::string& linkPath);

// The program path that a program-information file holds: the zero-terminated text at byte 36 of
// its first record, which is 369 or 370 bytes long. Empty when the file cannot be read, is no
// regular file of its own (a link is not followed), is not trusted (owned by the user or root and
// writable by nobody else), is too short, or names no program.
std::string readProgramInformationPath(const std::string& path);

// The program to start for a target whose executable is `executable`: the override from the
// executable's folder when the path is absolute and the folder holds a usable one, else
// `executable` itself. A shortcut counts only when the user or root owns it and it resolves to an
// existing regular file; an unreadable or untrusted one is ignored.
std::string applyDeveloperOverride(const std::string& executable);

} // namespace VoObjects::Hopline

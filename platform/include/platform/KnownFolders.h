// The per-user folders that programs keep their data, scratch files and private run-time objects
// in, found the way this desktop does it (XDG variables) rather than built from fixed paths.
#pragma once

#include <string>

namespace platform {

// Roaming application data of the current user: $XDG_DATA_HOME, else $HOME/.local/share.
// Relative values are ignored, as the XDG rules ask. Empty when neither variable gives an
// absolute path. The folder is neither created nor checked.
std::string roamingAppDataFolder();

// Temporary folder shared by the user's programs: $TMPDIR when it is an absolute path, else /tmp.
// It may be shared with other users, so whoever reads files there checks who owns them.
std::string temporaryFolder();

// Private run-time folder for locks and sockets: $XDG_RUNTIME_DIR when it is set to an absolute
// path, else <temporary folder>/orvex-<uid>. A missing folder is created with mode 0700. On every
// call the folder is checked to be a real folder (not a link) owned by the current user with no
// rights for group or others; when it is not, or cannot be created, the answer is empty and the
// caller must not use it.
std::string runtimeFolder();

// The path runtimeFolder() uses, neither created nor checked: for telling the user which folder
// to mend when runtimeFolder() answers empty.
std::string runtimeFolderLocation();

// Why runtimeFolder() answers empty, for telling the user which folder to mend: the folder's
// path with its owner (name and uid) and mode when it exists but is not private, or with the
// system's error when it cannot be made or examined. Empty when runtimeFolder() accepts it.
std::string runtimeFolderRefusal();

} // namespace platform

// The batch wrapper of a shell tool: a one-line file beside the tool's executable that starts it
// with up to nine arguments. The directory writes it when a shell tool is registered, and starting
// the target reads it back.
#pragma once

#include <optional>
#include <string>

namespace VoObjects::Hopline {

// The wrapper's path for the executable `path`: its three-letter extension replaced by "BAT"
// (qtool.exe gives qtool.BAT), or ".BAT" appended when it has none.
std::string batchWrapperPath(const std::string& path);

// The wrapper's one line: "@", the executable path, then " %1" to " %9" and a line end.
std::string batchWrapperText(const std::string& executable);

// True for a path that may go into a wrapper as it stands: absolute, without ".." parts, control
// characters, or characters that the batch interpreter reads as syntax (& | < > ^ % ").
bool isWrappablePath(const std::string& executable);

// Writes the wrapper of `executable` (written aside, then renamed into place, so a reader never
// sees half a file and a link at the wrapper's path is replaced, never followed). The wrapper's
// path, or nothing when the executable's path is not wrappable, is a batch file itself, or the
// file cannot be written.
std::optional<std::string> writeBatchWrapper(const std::string& executable);

// True when `path` names a batch wrapper by its extension (".bat" in any case).
bool isBatchWrapperPath(const std::string& path);

// The executable that the wrapper at `path` starts; nothing when the file is not exactly a
// wrapper's line for a wrappable path.
std::optional<std::string> readBatchWrapper(const std::string& path);

// The number of arguments a wrapper passes on.
inline constexpr size_t kBatchWrapperArguments = 9;

} // namespace VoObjects::Hopline

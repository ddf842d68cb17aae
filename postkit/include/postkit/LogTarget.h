// Opens the file a log (or the console-output file) is written to, so that writing a log never
// destroys what somebody else keeps at its path, and never waits for a reader.
#pragma once

#include <string>

namespace postkit {

struct LogTarget {
    // The descriptor opened for writing, -1 when the path was refused (errno tells why).
    int iDescriptor = -1;
    // True for a regular file of the log's own, opened truncated: it may be emptied when it grows
    // too large. Anything else (a link's target, a device, a FIFO) is appended to and never
    // emptied, and is written without blocking, so a line that does not fit a full pipe is lost
    // rather than waited for.
    bool bOwnRegularFile = false;
};

// A missing path or a regular file is opened truncated, never through a link (one planted after
// the look is refused). A link or a special file is opened for appending as it stands, unless the
// link sits in a folder others may write and belongs to someone else (EPERM); a dangling link's
// missing target is made as a new file in its own folder, never through a further link. A FIFO
// that nobody reads cannot be opened (ENXIO), and a folder is refused (EISDIR).
LogTarget OpenLogTarget(const std::string& sPath);

} // namespace postkit

// Opening a file that will run inside the tool (a library loaded at run time) only when nobody
// but root and the current user can have put it there or changed it.
#pragma once

#include <string>

// Opens for reading the file that `path` (absolute) leads to after following links, when it is
// a regular file, and it and every folder from the root down to it are owned by root or the
// current user and writable by nobody else; a folder with the sticky bit may be writable by
// others, as they cannot rename or delete what is in it. The folders are opened one below the
// other without following links and judged through their descriptors, and the file is judged
// through the descriptor answered, so that what was judged is what is read. -1 when refused.
int openTrustedFile(const std::string& path);

// A path under which the system opens the very file of `descriptor` (for loaders that take only
// paths), checked to lead to that file; empty when there is none (no /proc).
std::string pathOfDescriptor(int descriptor);

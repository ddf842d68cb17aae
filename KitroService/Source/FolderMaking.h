// Making a folder path and every missing folder on its way, as CreateDirectory does and as a
// folder copy does for a destination whose folders do not exist yet.
#pragma once

#include <string>

class PathPolicy;

// Makes the absolute path's missing folders one level at a time, each opened without following
// a link before the next is made inside it; they belong to the service and get 0777 less its
// umask. The existing part is resolved once and the folders to make must lie inside the
// policy's roots. Answers 0 when the path is a folder afterwards (also when it was one
// already), else an errno: EACCES when the policy refuses, ENOENT for a ".." after a missing
// name, ENOTDIR when the path exists but is no folder.
int MakeFolders(const PathPolicy& policy, const std::string& path);

// Where the running program lives: programs find the libraries they load at run time beside
// their own executable, never through the working directory.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable, read from /proc/self/exe; empty when it cannot be
// read.
std::string executablePath();

// Folder holding the running executable, without a trailing slash; empty when unknown.
std::string executableDirectory();

// Absolute path of `fileName` beside the running executable; empty when the folder is unknown.
std::string pathBesideExecutable(const std::string& fileName);

} // namespace platform

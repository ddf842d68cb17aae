// Where the installed-products store lives: the file named by ORVEX_MELQ_STORE, else the
// system default.
#pragma once

#include <string>

namespace orvex_melq {

// The system's store file, used when the environment names none.
const char* defaultStorePath();

// The store file to use now; the environment is read on every call.
std::string storePath();

} // namespace orvex_melq

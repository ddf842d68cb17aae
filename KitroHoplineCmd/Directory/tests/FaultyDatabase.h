// A binding of the installed-products database functions that fails in one chosen way, for the
// failures a real store cannot be made to show.
#pragma once

#include "Directory/LinkedDatabaseLibrary.h"

#include <string>

namespace directory_test {

enum class Fault {
    ValueUnreadable, // reading the named key fails
    ValueThrows,     // reading the named key throws
    KeysRefused,     // every key list is refused
};

// Only one faulty binding may exist at a time.
class FaultyDatabase : public VoObjects::Hopline::LinkedDatabaseLibrary {
public:
    FaultyDatabase(Fault fault, std::string key);
    ~FaultyDatabase() override;

    bool bind(VoObjects::Hopline::DatabaseFunctions& functions, void*& module) const override;
};

} // namespace directory_test

// The installed-products database library as the extension tool's directory binds it: the
// functions linked into the program, always available and never unloaded.
#pragma once

#include "Directory/DatabaseBinding.h"

namespace VoObjects::Hopline {

// Binds every function but the launch-path query, which the extension tool does not import.
class LinkedDatabaseLibrary : public DatabaseBinding {
public:
    bool bind(DatabaseFunctions& functions, void*& module) const override;
    void release(void* module) const override;
    bool isResident() const override { return true; }
};

} // namespace VoObjects::Hopline

// The installed-products database library as the messaging library's directory binds it: loaded
// at run time by absolute path and resolved by name.
#pragma once

#include "Directory/DatabaseBinding.h"

#include <string>

namespace VoObjects::Hopline {

// The library loaded by absolute path at run time and resolved by name; each session holds its
// own reference, so the library is unloaded when the last session closes.
class LoadedDatabaseLibrary : public DatabaseBinding {
public:
    // The library file beside the running executable.
    LoadedDatabaseLibrary();
    // A library file given by absolute path; a relative path is never loaded.
    explicit LoadedDatabaseLibrary(std::string absolutePath);

    bool bind(DatabaseFunctions& functions, void*& module) const override;
    void release(void* module) const override;

private:
    std::string path_;
};

} // namespace VoObjects::Hopline

/*
 * Binds the database entry points at run time by opening a shared library with dlopen and looking
 * each function up by name with dlsym. The default constructor uses the library file beside the
 * executable, and the other constructor takes a path from the caller. bind hands back the open
 * module, and the caller passes that module to release, which closes it.
 */
#include "Directory/LoadedDatabaseLibrary.h"

#include "platform/ExecutablePath.h"

#include <dlfcn.h>

#include <utility>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kLibraryFile = "liborvex_melq.so";

template <typename Function>
void resolve(void* module, const char* name, Function& function) {
    // dlsym gives null for a name the library lacks, so that member stays null while bind still
    // returns true.
    function = reinterpret_cast<Function>(dlsym(module, name));
}

} // namespace

LoadedDatabaseLibrary::LoadedDatabaseLibrary()
    : path_(platform::pathBesideExecutable(kLibraryFile)) {}

LoadedDatabaseLibrary::LoadedDatabaseLibrary(std::string absolutePath)
    : path_(std::move(absolutePath)) {}

bool LoadedDatabaseLibrary::bind(DatabaseFunctions& functions, void*& module) const {
    // Table and module are both reset before any early return, so a failed bind leaves no stale
    // pointers in either.
    functions = DatabaseFunctions();
    module = nullptr;
    // Only an absolute path: a bare name would be searched for along the loader's path.
    if (path_.empty() || path_.front() != '/') {
        return false;
    }
    // RTLD_NOW resolves the library's symbols at load, so a missing dependency fails here rather
    // than at a later call. RTLD_LOCAL keeps its symbols out of lookups made for other modules.
    module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return false;
    }
    resolve(module, "pcdOpenSessionNoCreate", functions.pcdOpenSessionNoCreate);
    resolve(module, "pcdCloseSession", functions.pcdCloseSession);
    resolve(module, "pcdGetDomainDataSubdomains", functions.pcdGetDomainDataSubdomains);
    resolve(module, "pcdGetDomainDataKeys", functions.pcdGetDomainDataKeys);
    resolve(module, "pcdGetDomainData", functions.pcdGetDomainData);
    resolve(module, "pcdSetDomainData", functions.pcdSetDomainData);
    resolve(module, "pcdRemoveDomainData", functions.pcdRemoveDomainData);
    resolve(module, "melqOpenSession", functions.melqOpenSession);
    resolve(module, "melqCloseSession", functions.melqCloseSession);
    resolve(module, "melqGetCollectionPayloads", functions.melqGetCollectionPayloads);
    resolve(module, "melqGetPayloadDataKeys", functions.melqGetPayloadDataKeys);
    resolve(module, "melqGetPayloadData", functions.melqGetPayloadData);
    resolve(module, "melqGetPayloads", functions.melqGetPayloads);
    resolve(module, "melqGetLastModTime", functions.melqGetLastModTime);
    resolve(module, "pcdGetLastModTime", functions.pcdGetLastModTime);
    resolve(module, "pdbGetAppLaunchPath", functions.pdbGetAppLaunchPath);
    return true;
}

void LoadedDatabaseLibrary::release(void* module) const {
    if (module != nullptr) {
        dlclose(module);
    }
}

} // namespace VoObjects::Hopline

#include "SelvraLoader.h"

#include "KitroSettings.h"

#include <dlfcn.h>

namespace {

template <class Function>
bool lookUp(void* module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
    return function != nullptr;
}

} // namespace

SelvraLoader& SelvraLoader::instance() {
    static SelvraLoader loader(kitro_settings::selvraLibraryPath());
    return loader;
}

SelvraLoader::SelvraLoader(const std::string& libraryPath) {
    // Only an absolute path: a bare name would make the loader search folders we do not control.
    if (libraryPath.empty() || libraryPath.front() != '/') {
        return;
    }
    module_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        return;
    }
    // Every look-up runs, in this order, even after one fails.
    bool found = lookUp(module_, "Selvra_fetchAccounts", fetchAccounts);
    found =
        lookUp(module_, "Selvra_fetchDefaultUserInfoForClientId", fetchDefaultUserInfo) && found;
    found = lookUp(module_, "Selvra_fetchAccessToken", fetchAccessToken) && found;
    found = lookUp(module_, "Selvra_createRef", createRef) && found;
    found = lookUp(module_, "Selvra_releaseRef", releaseRef) && found;
    found = lookUp(module_, "Selvra_releaseData", releaseData) && found;
    loaded_ = found;
}

SelvraLoader::~SelvraLoader() {
    if (module_ != nullptr) {
        dlclose(module_);
    }
    module_ = nullptr;
    loaded_ = false;
}

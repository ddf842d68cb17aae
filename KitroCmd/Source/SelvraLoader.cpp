#include "SelvraLoader.h"

#include "KitroSettings.h"
#include "TrustedFile.h"

#include <dlfcn.h>
#include <unistd.h>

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
    // Only an absolute path (a bare name would make the loader search folders we do not
    // control), and the file is judged once, through the descriptor it is then loaded from: nobody
    // can swap it, or a folder above it, between the check and the load.
    const int file = openTrustedFile(libraryPath);
    if (file < 0) {
        return;
    }
    const std::string loadable = pathOfDescriptor(file);
    if (!loadable.empty()) {
        module_ = dlopen(loadable.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ::close(file);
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

#include "SelvraLoader.h"

#include "KitroSettings.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// Only root and the user running the tool may own what is loaded into it, and nobody else may
// change it.
bool isTrusted(const std::string& path, bool folder) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const bool rightKind = folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == ::geteuid();
    const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return rightKind && trustedOwner && !othersMayWrite;
}

// The library file that `libraryPath` leads to after following links, when that file and its
// folder are trusted; empty otherwise.
std::string trustedLibraryFile(const std::string& libraryPath) {
    char resolved[PATH_MAX];
    if (::realpath(libraryPath.c_str(), resolved) == nullptr) {
        return std::string();
    }
    const std::string file = resolved;
    const std::string folder = file.substr(0, std::max<std::size_t>(file.rfind('/'), 1));
    return isTrusted(file, false) && isTrusted(folder, true) ? file : std::string();
}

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
    const std::string file = trustedLibraryFile(libraryPath);
    if (file.empty()) {
        return;
    }
    module_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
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

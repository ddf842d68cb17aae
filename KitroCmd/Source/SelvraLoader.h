// Finds and loads the identity library at run time, by absolute path only and only when the file
// and every folder above it are owned by root or the current user and writable by nobody else
// (see TrustedFile.h), and looks up its six entry points. One instance per process, loaded on first
// use and freed at process exit.
#pragma once

#include <SelvraLib/SelvraLib.h>

#include <string>

class SelvraLoader {
public:
    static SelvraLoader& instance();

    virtual ~SelvraLoader();
    SelvraLoader(const SelvraLoader&) = delete;
    SelvraLoader& operator=(const SelvraLoader&) = delete;

    // True when the library was loaded and all six entry points were found.
    bool isLoaded() const { return loaded_; }

    Selvra_fetchAccountsFunction fetchAccounts = nullptr;
    Selvra_fetchDefaultUserInfoForClientIdFunction fetchDefaultUserInfo = nullptr;
    Selvra_fetchAccessTokenFunction fetchAccessToken = nullptr;
    Selvra_createRefFunction createRef = nullptr;
    Selvra_releaseRefFunction releaseRef = nullptr;
    Selvra_releaseDataFunction releaseData = nullptr;

private:
    explicit SelvraLoader(const std::string& libraryPath);

    void* module_ = nullptr;
    bool loaded_ = false;
};

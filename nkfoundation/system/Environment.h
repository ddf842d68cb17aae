// The process environment: process id, standard streams, arguments, executable path,
// environment variables, current folder and the user's known folders. One process-wide
// object (GetEnvironment) serialises its reading and changing of shared process state under
// its monitor.
// Strings answered are autoreleased unless said otherwise.
#pragma once

#include "nkfoundation/base/INKType.h"
#include "nkfoundation/base/Ref.h"

#include <cstdint>

namespace nkfoundation::data {
class INKString;
class List;
class MutableMap;
} // namespace nkfoundation::data

namespace nkfoundation::system {

class INKEnvironment : public INKType {
public:
    virtual int32_t ProcessId() const = 0;
    // Reopen a standard stream on path with the C runtime's mode ("r", "w", "a", ...); both
    // are required (NKNullPtr), failures raise the errno's system error.
    virtual void ReopenStdin(const data::INKString* path, const data::INKString* mode) = 0;
    virtual void ReopenStdout(const data::INKString* path, const data::INKString* mode) = 0;
    virtual void ReopenStderr(const data::INKString* path, const data::INKString* mode) = 0;
    // The process's arguments, read once and kept (borrowed).
    virtual data::List* Arguments() = 0;
    virtual data::INKString* ExecutablePath() const = 0;
    // The variable's value, or defaultValue (which may be null) when it is not set. A null
    // name raises NKNullPtr.
    virtual data::INKString* GetVariable(const data::INKString* name,
                                         data::INKString* defaultValue) = 0;
    // Sets the variable, or removes it when value is null. A null name raises NKNullPtr.
    virtual void SetVariable(const data::INKString* name, const data::INKString* value) = 0;
    // Every variable, name to value (owned by the caller).
    virtual Ref<data::MutableMap> Variables() = 0;
    virtual data::INKString* CurrentDirectory() = 0;
    // A null path raises NKNullPtr.
    virtual void SetCurrentDirectory(const data::INKString* path) = 0;
    // The temporary folder, joined with subPath when one is given.
    virtual data::INKString* TempDirectory(const data::INKString* subPath = nullptr) const = 0;
    virtual data::INKString* NullDevice() const = 0;
    virtual data::INKString* UserName() const = 0;
    // The user's home folder, or the null device when it is not known.
    virtual data::INKString* HomeDirectory() = 0;
    // The roaming application-data folder, joined with subPath when one is given.
    virtual data::INKString* AppDataDirectory(const data::INKString* subPath = nullptr) = 0;
};

// This platform's environment: POSIX calls, the known folders of the desktop conventions
// (XDG) and HOME for the user's profile.
class WinEnvironment final : public INKEnvironment {
public:
    ~WinEnvironment() override;

    int32_t ProcessId() const override;
    void ReopenStdin(const data::INKString* path, const data::INKString* mode) override;
    void ReopenStdout(const data::INKString* path, const data::INKString* mode) override;
    void ReopenStderr(const data::INKString* path, const data::INKString* mode) override;
    data::List* Arguments() override;
    data::INKString* ExecutablePath() const override;
    data::INKString* GetVariable(const data::INKString* name,
                                 data::INKString* defaultValue) override;
    void SetVariable(const data::INKString* name, const data::INKString* value) override;
    Ref<data::MutableMap> Variables() override;
    data::INKString* CurrentDirectory() override;
    void SetCurrentDirectory(const data::INKString* path) override;
    data::INKString* TempDirectory(const data::INKString* subPath = nullptr) const override;
    data::INKString* NullDevice() const override;
    data::INKString* UserName() const override;
    data::INKString* HomeDirectory() override;
    data::INKString* AppDataDirectory(const data::INKString* subPath = nullptr) override;

private:
    data::List* arguments_ = nullptr;
};

// The process-wide environment, made on first use and never destroyed.
WinEnvironment* GetEnvironment();

} // namespace nkfoundation::system

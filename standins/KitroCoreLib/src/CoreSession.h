// The state of one initialised library: its two stores, the handles given out, the settings
// passed in, the last update check and the log. Not thread-safe on its own: the C entry points
// serialise every call.
#pragma once

#include "CoreLog.h"
#include "CoreSettings.h"
#include "ExtensionStore.h"
#include "UpdateFeed.h"

#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kitro_core {

// The parts of the caller's context record, by their offset.
enum class ContextPart : size_t { Install = 12, Enable = 44, Disable = 56, Remove = 68 };

class CoreSession {
public:
    explicit CoreSession(CoreSettings settings);
    ~CoreSession();

    // Zeroes and fills the caller's context record.
    void fillContext(void* context) const;
    // Throws CoreError(KITRO_E_BAD_CONTEXT) unless `part` is that part of a record this session
    // filled; counts the operation in it.
    void useContextPart(void* part, ContextPart kind) const;

    int32_t install(const std::string& packagePath, Scope scope);
    void remove(int32_t handle);
    void removeForAll(const std::string& name);
    void setEnabled(int32_t handle, bool enabled);

    // Throws CoreError(KITRO_E_NOT_INSTALLED).
    int32_t handleByName(const std::string& name);
    int32_t handleOf(const InstalledExtension& extension);
    // Throws CoreError(KITRO_E_INVALID_HANDLE, KITRO_E_NOT_INSTALLED).
    InstalledExtension extension(int32_t handle) const;
    // The current user's extensions, then those for all users, each in name order.
    std::vector<InstalledExtension> allExtensions() const;

    void startUpdateCheck();
    void waitUpdateCheck();
    // The newer feed package for an extension, if any; throws the failure of the last check.
    std::optional<FeedPackage> updateFor(const InstalledExtension& extension) const;
    void update(int32_t handle);

    // The stand-in serves no packages that need a licence, so it keeps only the fact that
    // the caller signed in, never the token itself.
    void markSignedIn();
    void setFromDirectory(bool fromDirectory) { fromDirectory_ = fromDirectory; }
    void setSkipEncrypted(bool skip) { skipEncrypted_ = skip; }
    CoreLog& log() { return log_; }

private:
    ExtensionStore& store(Scope scope);
    const ExtensionStore& store(Scope scope) const;

    CoreSettings settings_;
    ExtensionStore userStore_;
    ExtensionStore allUsersStore_;
    uint32_t id_;
    std::vector<std::pair<Scope, std::string>> handles_; // handle = index + 1
    std::future<FeedIndex> pendingCheck_;
    FeedIndex feed_;
    int32_t checkStatus_;
    bool fromDirectory_ = false;
    bool skipEncrypted_ = false;
    bool signedIn_ = false;
    CoreLog log_;
};

} // namespace kitro_core

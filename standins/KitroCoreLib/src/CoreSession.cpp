/*
 * Carries out the library's operations for one session: installs, removes and toggles extensions
 * in the two stores, and hands out integer handles that stand for a scope and a name. Handles are
 * resolved through the stores on every use, so one fails once its extension is gone. An update
 * check runs on a background task; it must be started and then waited for before updateFor or
 * update can use its result, and the destructor waits for a check still running. Context records
 * filled here are checked part by part by useContextPart.
 */
#include "CoreSession.h"

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"
#include "Package.h"

#include <cstring>
#include <random>

namespace kitro_core {
namespace {

constexpr uint32_t kContextMagic = 0x4B435458; // "KCTX"
// Each context part holds three 32-bit words at these offsets from its start: a tag, the session
// id and a use count.
constexpr size_t kPartTag = 0, kPartSession = 4, kPartCount = 8;

uint32_t partTag(ContextPart kind) {
    // Each kind gets its own tag by adding its offset to one base, so a part handed in for another
    // kind fails the check.
    return 0x50415254u + static_cast<uint32_t>(kind);
}

uint32_t readWord(const unsigned char* at) {
    uint32_t value;
    // memcpy reads and writes words at any alignment, in host byte order.
    std::memcpy(&value, at, sizeof value);
    return value;
}

void writeWord(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

const char* scopeText(Scope scope) {
    return scope == Scope::AllUsers ? "all users" : "the current user";
}

} // namespace

CoreSession::CoreSession(CoreSettings settings)
    : settings_(std::move(settings)), userStore_(settings_.userStore, Scope::CurrentUser),
      allUsersStore_(settings_.allUsersStore, Scope::AllUsers), id_(std::random_device{}()),
      checkStatus_(KITRO_E_NO_UPDATE_CHECK) {
    log_.setFile(settings_.logFile);
}

CoreSession::~CoreSession() {
    if (pendingCheck_.valid()) {
        // Blocks until a running scan ends so it never outlives the session; its result or error
        // is left unread.
        pendingCheck_.wait();
    }
}

void CoreSession::fillContext(void* context) const {
    auto* bytes = static_cast<unsigned char*>(context);
    // Zeroing first starts each part's use count at 0.
    std::memset(bytes, 0, KITRO_CONTEXT_SIZE);
    writeWord(bytes, kContextMagic);
    writeWord(bytes + 4, id_);
    for (ContextPart kind :
         {ContextPart::Install, ContextPart::Enable, ContextPart::Disable, ContextPart::Remove}) {
        // Kind values are byte offsets into the record; e.g. the Enable part starts at byte 44.
        unsigned char* part = bytes + static_cast<size_t>(kind);
        writeWord(part + kPartTag, partTag(kind));
        writeWord(part + kPartSession, id_);
    }
}

void CoreSession::useContextPart(void* part, ContextPart kind) const {
    auto* bytes = static_cast<unsigned char*>(part);
    // A null pointer, a part of another kind or one from another session is refused before
    // anything is written.
    if (bytes == nullptr || readWord(bytes + kPartTag) != partTag(kind) ||
        readWord(bytes + kPartSession) != id_) {
        throw CoreError(KITRO_E_BAD_CONTEXT, "the context part is not the one for this call");
    }
    writeWord(bytes + kPartCount, readWord(bytes + kPartCount) + 1);
}

ExtensionStore& CoreSession::store(Scope scope) {
    return scope == Scope::AllUsers ? allUsersStore_ : userStore_;
}

const ExtensionStore& CoreSession::store(Scope scope) const {
    return scope == Scope::AllUsers ? allUsersStore_ : userStore_;
}

int32_t CoreSession::install(const std::string& packagePath, Scope scope) {
    Package package(packagePath);
    const Manifest& manifest = package.manifest();
    // Both refusals come before any store is touched.
    if (scope == Scope::AllUsers && !manifest.allUsers) {
        throw CoreError(KITRO_E_NOT_FOR_ALL_USERS,
                        manifest.name + " cannot be installed for all users");
    }
    if (skipEncrypted_ && manifest.encrypted) {
        throw CoreError(KITRO_E_ENCRYPTED_SKIPPED, manifest.name + " is encrypted; skipped");
    }
    // A fresh install is always enabled; update passes the installed state instead.
    const InstalledExtension installed = store(scope).install(package, true);
    log_.write(LogLevel::Info, "installed " + manifest.name + " " + manifest.version + " for " +
                                   scopeText(scope) + (fromDirectory_ ? " from a folder" : "") +
                                   (signedIn_ ? ", signed in" : ", not signed in"));
    return handleOf(installed);
}

void CoreSession::remove(int32_t handle) {
    const InstalledExtension installed = extension(handle);
    store(installed.scope).remove(installed.manifest.name);
    log_.write(LogLevel::Info,
               "removed " + installed.manifest.name + " for " + scopeText(installed.scope));
}

void CoreSession::removeForAll(const std::string& name) {
    // Takes a name, not a handle, and goes straight to the all-users store, which throws if
    // nothing of that name is installed.
    allUsersStore_.remove(name);
    log_.write(LogLevel::Info, "removed " + name + " for all users");
}

void CoreSession::setEnabled(int32_t handle, bool enabled) {
    const InstalledExtension installed = extension(handle);
    store(installed.scope).setEnabled(installed.manifest.name, enabled);
    log_.write(LogLevel::Info, (enabled ? "enabled " : "disabled ") + installed.manifest.name);
}

int32_t CoreSession::handleByName(const std::string& name) {
    // The current user's copy wins when both scopes hold the name.
    for (Scope scope : {Scope::CurrentUser, Scope::AllUsers}) {
        if (auto installed = store(scope).find(name)) {
            return handleOf(*installed);
        }
    }
    throw CoreError(KITRO_E_NOT_INSTALLED, name + " is not installed");
}

// Keys are never removed, so a handle stays the same for the whole session; e.g. the first key
// gets 1, a second gets 2, and asking again for the first returns 1.
int32_t CoreSession::handleOf(const InstalledExtension& extension) {
    const std::pair<Scope, std::string> key{extension.scope, extension.manifest.name};
    for (size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i] == key) {
            return static_cast<int32_t>(i + 1);
        }
    }
    handles_.push_back(key);
    return static_cast<int32_t>(handles_.size());
}

InstalledExtension CoreSession::extension(int32_t handle) const {
    // Handles start at 1; zero, negatives and values past the list are refused.
    if (handle < 1 || static_cast<size_t>(handle) > handles_.size()) {
        throw CoreError(KITRO_E_INVALID_HANDLE,
                        "no extension has the handle " + std::to_string(handle));
    }
    const auto& [scope, name] = handles_[static_cast<size_t>(handle - 1)];
    if (auto installed = store(scope).find(name)) {
        return *installed;
    }
    throw CoreError(KITRO_E_NOT_INSTALLED, name + " is no longer installed");
}

std::vector<InstalledExtension> CoreSession::allExtensions() const {
    std::vector<InstalledExtension> extensions = userStore_.list();
    for (auto& extension : allUsersStore_.list()) {
        extensions.push_back(std::move(extension));
    }
    return extensions;
}

void CoreSession::startUpdateCheck() {
    // Collects any earlier check first, so at most one scan runs at a time.
    waitUpdateCheck();
    pendingCheck_ = std::async(std::launch::async, scanFeed, settings_.feed);
}

void CoreSession::waitUpdateCheck() {
    if (!pendingCheck_.valid()) {
        return;
    }
    try {
        // get rethrows the scan's exception; only CoreError is caught here. After get the future
        // is invalid, so a second wait returns at once and keeps the stored result.
        feed_ = pendingCheck_.get();
        checkStatus_ = KITRO_OK;
    } catch (const CoreError& error) {
        // A failed check drops the earlier feed, so no old offers remain.
        feed_.clear();
        checkStatus_ = error.status();
        log_.write(LogLevel::Warning, error.what());
    }
}

std::optional<FeedPackage> CoreSession::updateFor(const InstalledExtension& extension) const {
    if (checkStatus_ != KITRO_OK) {
        throw CoreError(checkStatus_, "no finished update check");
    }
    const auto offered = feed_.find(extension.manifest.name);
    // Only a strictly newer version is offered; an equal or older one gives nullopt.
    if (offered == feed_.end() ||
        compareVersions(offered->second.manifest.version, extension.manifest.version) <= 0) {
        return std::nullopt;
    }
    return offered->second;
}

void CoreSession::update(int32_t handle) {
    const InstalledExtension installed = extension(handle);
    const auto offered = updateFor(installed);
    if (!offered) {
        return;
    }
    // The package is opened again from its file, and a name that differs from the installed one
    // aborts the update.
    Package package(offered->file);
    if (package.manifest().name != installed.manifest.name) {
        throw CoreError(KITRO_E_FEED, offered->file.string() + " changed since the check");
    }
    // The extension keeps its enabled state across the update.
    store(installed.scope).install(package, installed.enabled);
    log_.write(LogLevel::Info, "updated " + installed.manifest.name + " from " +
                                   installed.manifest.version + " to " +
                                   package.manifest().version);
}

void CoreSession::markSignedIn() {
    // Only the flag is kept; it shows up in later install log lines.
    signedIn_ = true;
    log_.write(LogLevel::Info, "identity credentials received");
}

} // namespace kitro_core

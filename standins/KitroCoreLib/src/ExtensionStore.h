// One folder of installed extensions (the current user's, or the one for all users): each
// extension is a sub-folder named after it holding its manifest, its unpacked content and, when
// it is disabled, a marker file. Changes are made aside and renamed into place under a lock, so
// readers never see half an extension. Hidden folders hold work in progress: ".staging-*" a new
// copy being unpacked, ".aside-*" the old copy during an upgrade, ".trash-*" a copy being
// deleted; whatever a dead process left of them is finished or rolled back when the store is
// next opened or changed.
#pragma once

#include "Manifest.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kitro_core {

class Package;

enum class Scope { CurrentUser, AllUsers };

struct InstalledExtension {
    Manifest manifest;
    std::filesystem::path folder;
    Scope scope = Scope::CurrentUser;
    bool enabled = true;
};

class ExtensionStore {
public:
    // Moves a folder to a new name; throws std::filesystem::filesystem_error on failure.
    using RenameFolder =
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;

    // Opens the store; when no other process is changing it, cleans up after dead processes.
    ExtensionStore(std::filesystem::path root, Scope scope);

    const std::filesystem::path& root() const { return root_; }
    Scope scope() const { return scope_; }

    // Every readable extension, in name order; folders that are not extensions are skipped.
    std::vector<InstalledExtension> list() const;
    std::optional<InstalledExtension> find(const std::string& name) const;

    // Installs the package, replacing an installed extension of the same name.
    InstalledExtension install(Package& package, bool enabled);
    // Throws CoreError(KITRO_E_NOT_INSTALLED) when nothing of that name is installed.
    void remove(const std::string& name);
    void setEnabled(const std::string& name, bool enabled);

    // Test seam: the renames of install, upgrade and remove go through `rename`.
    void setRenameFolder(RenameFolder rename) { renameFolder_ = std::move(rename); }

private:
    std::optional<InstalledExtension> load(const std::filesystem::path& folder) const;
    void requireInstalled(const std::string& name) const;
    void ensureRoot() const;
    std::filesystem::path makeTemporaryFolder(const char* prefix) const;
    // Puts the new copy in place of the live one, keeping the old until the new one is there.
    void replaceLiveCopy(const std::filesystem::path& staging, const std::filesystem::path& live);
    // Runs under the store's lock, so every hidden work folder belongs to a dead process: old
    // copies set aside with no live copy are put back, the rest is deleted.
    void recoverAbandonedWork() const;

    std::filesystem::path root_;
    Scope scope_;
    RenameFolder renameFolder_;
};

} // namespace kitro_core

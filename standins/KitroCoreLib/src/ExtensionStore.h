// One folder of installed extensions (the current user's, or the one for all users): each
// extension is a sub-folder named after it holding its manifest, its unpacked content and, when
// it is disabled, a marker file. Changes are made aside and renamed into place under a lock, so
// readers never see half an extension.
#pragma once

#include "Manifest.h"

#include <filesystem>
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

private:
    std::optional<InstalledExtension> load(const std::filesystem::path& folder) const;
    void requireInstalled(const std::string& name) const;
    void ensureRoot() const;
    std::filesystem::path makeTemporaryFolder(const char* prefix) const;

    std::filesystem::path root_;
    Scope scope_;
};

} // namespace kitro_core

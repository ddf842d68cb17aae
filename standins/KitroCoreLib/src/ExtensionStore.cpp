#include "ExtensionStore.h"

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"
#include "Package.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kitro_core {
namespace {

constexpr const char* kContentFolder = "content";
constexpr const char* kDisabledMarker = "disabled";
constexpr const char* kLockFile = ".lock";

// Holds the store's lock file exclusively for one change; other processes wait.
class StoreLock {
public:
    explicit StoreLock(const fs::path& root) {
        fd_ = ::open((root / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            if (fd_ >= 0) {
                ::close(fd_);
            }
            throw CoreError(KITRO_E_STORE, "cannot lock the store " + root.string());
        }
    }
    ~StoreLock() { ::close(fd_); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
        throw CoreError(KITRO_E_STORE, "cannot write " + file.string());
    }
}

} // namespace

ExtensionStore::ExtensionStore(fs::path root, Scope scope)
    : root_(std::move(root)), scope_(scope) {}

std::optional<InstalledExtension> ExtensionStore::load(const fs::path& folder) const {
    const std::string name = folder.filename().string();
    std::error_code error;
    if (!isSafeExtensionName(name) || !fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    try {
        Manifest manifest = parseManifest(readFile(folder / kManifestFileName));
        if (manifest.name != name) {
            return std::nullopt;
        }
        const bool enabled = !fs::exists(folder / kDisabledMarker, error);
        return InstalledExtension{std::move(manifest), folder, scope_, enabled};
    } catch (const CoreError&) {
        return std::nullopt;
    }
}

std::vector<InstalledExtension> ExtensionStore::list() const {
    std::vector<InstalledExtension> extensions;
    std::error_code error;
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (auto extension = load(it->path())) {
            extensions.push_back(std::move(*extension));
        }
    }
    std::sort(extensions.begin(), extensions.end(),
              [](const auto& a, const auto& b) { return a.manifest.name < b.manifest.name; });
    return extensions;
}

std::optional<InstalledExtension> ExtensionStore::find(const std::string& name) const {
    if (!isSafeExtensionName(name)) {
        return std::nullopt;
    }
    return load(root_ / name);
}

void ExtensionStore::requireInstalled(const std::string& name) const {
    if (!find(name)) {
        throw CoreError(KITRO_E_NOT_INSTALLED, name + " is not installed in " + root_.string());
    }
}

void ExtensionStore::ensureRoot() const {
    std::error_code error;
    fs::create_directories(root_, error);
    if (!fs::is_directory(root_, error)) {
        throw CoreError(KITRO_E_STORE, "cannot create the store " + root_.string());
    }
}

fs::path ExtensionStore::makeTemporaryFolder(const char* prefix) const {
    std::string pattern = (root_ / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw CoreError(KITRO_E_STORE, "cannot create a folder in " + root_.string());
    }
    return pattern;
}

InstalledExtension ExtensionStore::install(Package& package, bool enabled) {
    ensureRoot();
    StoreLock lock(root_);
    const fs::path staging = makeTemporaryFolder(".staging-");
    const fs::path target = root_ / package.manifest().name;
    try {
        package.extractTo(staging / kContentFolder);
        writeFile(staging / kManifestFileName, package.manifestText());
        if (!enabled) {
            writeFile(staging / kDisabledMarker, "");
        }
        fs::permissions(staging, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        if (fs::exists(target)) {
            const fs::path trash = makeTemporaryFolder(".trash-");
            fs::rename(target, trash / "old");
            fs::rename(staging, target);
            fs::remove_all(trash);
        } else {
            fs::rename(staging, target);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    return InstalledExtension{package.manifest(), target, scope_, enabled};
}

void ExtensionStore::remove(const std::string& name) {
    ensureRoot();
    StoreLock lock(root_);
    requireInstalled(name);
    const fs::path trash = makeTemporaryFolder(".trash-");
    fs::rename(root_ / name, trash / "old");
    fs::remove_all(trash);
}

void ExtensionStore::setEnabled(const std::string& name, bool enabled) {
    ensureRoot();
    StoreLock lock(root_);
    requireInstalled(name);
    const fs::path marker = root_ / name / kDisabledMarker;
    if (enabled) {
        fs::remove(marker);
    } else {
        writeFile(marker, "");
    }
}

} // namespace kitro_core

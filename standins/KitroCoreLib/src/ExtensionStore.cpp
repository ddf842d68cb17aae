/*
 * Keeps one folder of installed extensions on disk and changes it only through renames made under
 * an exclusive file lock. Each change takes the lock, recovers what dead processes left behind,
 * builds its result in a hidden temporary folder and renames it into place. Reading takes no lock;
 * because of the renames, a reader finds an extension's folder either whole or absent. Every
 * folder rename of install, upgrade and remove goes through a replaceable callback.
 */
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

constexpr const char* kStagingPrefix = ".staging-";
constexpr const char* kAsidePrefix = ".aside-";
constexpr const char* kTrashPrefix = ".trash-";

// Holds the store's lock file exclusively for one change. Its holder is the only process that
// may have work in progress in the store; the kernel releases it when the holder dies.
class StoreLock {
public:
    enum Mode { Wait, IfFree };

    StoreLock(const fs::path& root, Mode mode) {
        // O_CLOEXEC keeps the lock descriptor out of child processes; the lock lasts as long as
        // the descriptor stays open.
        fd_ = ::open((root / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // With LOCK_NB, flock fails at once when another process holds the lock; the descriptor is
        // then closed and held() is false.
        if (fd_ >= 0 && ::flock(fd_, mode == Wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Only Wait mode treats failure as an error; IfFree just reports held() false.
        if (fd_ < 0 && mode == Wait) {
            throw CoreError(KITRO_E_STORE, "cannot lock the store " + root.string());
        }
    }
    ~StoreLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool startsWith(const std::string& text, const char* prefix) {
    // rfind from position 0 matches only at the start of the text.
    return text.rfind(prefix, 0) == 0;
}

bool isWorkFolder(const std::string& name) {
    return startsWith(name, kStagingPrefix) || startsWith(name, kAsidePrefix) ||
           startsWith(name, kTrashPrefix);
}

// Moves each old copy in `aside` back to `root` unless a live copy of its name is there (then
// the upgrade had finished); answers whether nothing is left that still needs to go back.
bool putBackOldCopies(const fs::path& aside, const fs::path& root) {
    bool done = true;
    std::error_code error;
    for (fs::directory_iterator it(aside, error), end; !error && it != end; it.increment(error)) {
        const fs::path live = root / it->path().filename();
        std::error_code failed;
        // Invalid names are skipped, and nothing is moved onto a name that already exists, a
        // symlink included, since symlink_status does not follow links.
        if (isSafeExtensionName(live.filename().string()) &&
            !fs::exists(fs::symlink_status(live, failed))) {
            fs::rename(it->path(), live, failed);
            // A failed rename leaves done false, so the aside folder is kept.
            done = done && !failed;
        }
    }
    // An error while listing the folder also counts as not done.
    return done && !error;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Only the flush is checked, and it also fails after a failed open.
    if (!out.flush()) {
        throw CoreError(KITRO_E_STORE, "cannot write " + file.string());
    }
}

} // namespace

ExtensionStore::ExtensionStore(fs::path root, Scope scope)
    : root_(std::move(root)), scope_(scope),
      renameFolder_([](const fs::path& from, const fs::path& to) { fs::rename(from, to); }) {
    std::error_code error;
    // A missing root is left alone; it is created by the first change.
    if (!fs::is_directory(root_, error)) {
        return;
    }
    // A process that is changing the store right now cleans up itself; never wait for it here.
    const StoreLock lock(root_, StoreLock::IfFree);
    if (lock.held()) {
        recoverAbandonedWork();
    }
}

void ExtensionStore::recoverAbandonedWork() const {
    std::vector<fs::path> folders;
    std::error_code error;
    // Names are collected before any folder is deleted, so the deletions do not disturb the
    // iteration.
    for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
        if (isWorkFolder(it->path().filename().string())) {
            folders.push_back(it->path());
        }
    }
    for (const fs::path& folder : folders) {
        const bool holdsOldCopies = startsWith(folder.filename().string(), kAsidePrefix);
        // An old copy that could not be put back is kept for the next attempt.
        if (!holdsOldCopies || putBackOldCopies(folder, root_)) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
}

std::optional<InstalledExtension> ExtensionStore::load(const fs::path& folder) const {
    const std::string name = folder.filename().string();
    std::error_code error;
    if (!isSafeExtensionName(name) || !fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    try {
        Manifest manifest = parseManifest(readFile(folder / kManifestFileName));
        // A folder whose manifest names another extension is skipped, so a listed folder always
        // matches its manifest.
        if (manifest.name != name) {
            return std::nullopt;
        }
        // A missing marker means enabled; when the check itself fails, exists returns false and
        // the extension also counts as enabled.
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
    // Sorted by name, because directory order is unspecified.
    std::sort(extensions.begin(), extensions.end(),
              [](const auto& a, const auto& b) { return a.manifest.name < b.manifest.name; });
    return extensions;
}

std::optional<InstalledExtension> ExtensionStore::find(const std::string& name) const {
    // Unsafe names are refused before they are joined to the root.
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
    // The error is judged by the directory check below, which also accepts a root that already
    // existed.
    fs::create_directories(root_, error);
    if (!fs::is_directory(root_, error)) {
        throw CoreError(KITRO_E_STORE, "cannot create the store " + root_.string());
    }
}

fs::path ExtensionStore::makeTemporaryFolder(const char* prefix) const {
    // mkdtemp replaces the six X's with a unique suffix and creates the folder with owner-only
    // permissions.
    std::string pattern = (root_ / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw CoreError(KITRO_E_STORE, "cannot create a folder in " + root_.string());
    }
    return pattern;
}

InstalledExtension ExtensionStore::install(Package& package, bool enabled) {
    ensureRoot();
    // Recovery runs under the lock, so every work folder it finds belongs to a dead process.
    const StoreLock lock(root_, StoreLock::Wait);
    recoverAbandonedWork();
    const fs::path staging = makeTemporaryFolder(kStagingPrefix);
    // The target is named after the manifest, which load later requires to match the folder name.
    const fs::path target = root_ / package.manifest().name;
    try {
        package.extractTo(staging / kContentFolder);
        writeFile(staging / kManifestFileName, package.manifestText());
        if (!enabled) {
            writeFile(staging / kDisabledMarker, "");
        }
        // The owner-only mode from mkdtemp is widened to rwxr-xr-x so other users can read the
        // installed folder.
        fs::permissions(staging, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
        // Any failure up to and including the rename deletes the staging folder and rethrows.
        replaceLiveCopy(staging, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    return InstalledExtension{package.manifest(), target, scope_, enabled};
}

void ExtensionStore::replaceLiveCopy(const fs::path& staging, const fs::path& live) {
    std::error_code error;
    // With nothing at the target, one rename installs the new copy.
    if (!fs::exists(fs::symlink_status(live, error))) {
        renameFolder_(staging, live);
        return;
    }
    // The old copy keeps its name inside the aside folder, so that recovery knows where it goes
    // back to when this process dies before the new copy is in place.
    const fs::path aside = makeTemporaryFolder(kAsidePrefix);
    const fs::path oldCopy = aside / live.filename();
    try {
        // The old copy moves out first and the new one moves in; if the second rename fails, the
        // old copy is moved back.
        renameFolder_(live, oldCopy);
        try {
            renameFolder_(staging, live);
        } catch (...) {
            renameFolder_(oldCopy, live);
            throw;
        }
    } catch (...) {
        fs::remove(aside, error); // fails, and so keeps it, while it holds an old copy
        throw;
    }
    // Errors are ignored; an aside folder left here has its live copy in place, so the next
    // recovery just deletes it.
    fs::remove_all(aside, error);
}

void ExtensionStore::remove(const std::string& name) {
    ensureRoot();
    const StoreLock lock(root_, StoreLock::Wait);
    recoverAbandonedWork();
    requireInstalled(name);
    // Renaming into a trash folder takes the extension out of the store at once; the slower
    // deletion follows.
    const fs::path trash = makeTemporaryFolder(kTrashPrefix);
    renameFolder_(root_ / name, trash / "old");
    // A trash folder left by a failed deletion is removed by the next recovery.
    fs::remove_all(trash);
}

void ExtensionStore::setEnabled(const std::string& name, bool enabled) {
    ensureRoot();
    const StoreLock lock(root_, StoreLock::Wait);
    recoverAbandonedWork();
    requireInstalled(name);
    const fs::path marker = root_ / name / kDisabledMarker;
    // Enabling removes the marker and disabling writes an empty one; either does nothing more when
    // the extension is already in that state.
    if (enabled) {
        fs::remove(marker);
    } else {
        writeFile(marker, "");
    }
}

} // namespace kitro_core

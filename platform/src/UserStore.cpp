/*
 * Keeps a tree of keys and values under the user's configuration folder: a key path, split at
 * backslashes, becomes nested folders, and each value is a file inside its key's folder. keyFolder
 * turns a key path into that folder after checking every component, and the read, existence and
 * create calls all go through it. Creation writes the value into a fresh staging folder beside the
 * key and then moves the whole folder into place in one step, so another process sees either no
 * key or a key with its complete value.
 */
#include "platform/UserStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Keys and values belong to the user alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// A value is a short text; anything larger is not one of ours and is not read.
constexpr off_t kMaxValueSize = 1 << 20;

std::string homeFolder() {
    // HOME is used when set and non-empty; otherwise the folder comes from the password database
    // entry of the real user id, and the result is empty when neither gives one.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

bool isValidComponent(const std::string& component) {
    // Rejects anything that is not a single plain path element: empty names, "." and "..", slashes
    // and NUL bytes.
    return !component.empty() && component != "." && component != ".." &&
           component.find('/') == std::string::npos && component.find('\0') == std::string::npos;
}

// The key's components, or nothing when the key path is not valid.
std::optional<std::vector<std::string>> keyComponents(const std::string& keyPath) {
    std::vector<std::string> components;
    size_t start = 0;
    for (;;) {
        const size_t end = keyPath.find('\\', start);
        // For example, Software\App gives "Software" then "App"; an empty key, a leading or
        // trailing backslash, or two in a row produce an empty component, and so the whole key
        // fails.
        components.push_back(keyPath.substr(start, end - start));
        if (!isValidComponent(components.back())) {
            return std::nullopt;
        }
        if (end == std::string::npos) {
            return components;
        }
        start = end + 1;
    }
}

std::optional<std::string> keyFolder(const std::string& keyPath) {
    const auto components = keyComponents(keyPath);
    const std::string root = userStoreRoot();
    if (!components || root.empty()) {
        return std::nullopt;
    }
    std::string folder = root;
    for (const auto& component : *components) {
        folder += "/" + component;
    }
    return folder;
}

bool makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kFolderMode) == 0) {
        return true;
    }
    struct stat info {};
    // An existing entry is accepted only if it is a folder; stat follows links, so a link to a
    // folder also passes.
    return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates every folder of `path` below "/" that does not exist yet.
bool makeFolders(const std::string& path) {
    // The search starts at index 1 to skip the leading slash: "/a/b/c" makes "/a", then "/a/b",
    // then "/a/b/c".
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!makeFolder(path.substr(0, slash))) {
            return false;
        }
    }
    return makeFolder(path);
}

bool writeWhole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool writeNewFile(const std::string& path, const std::string& text) {
    // O_EXCL refuses an existing file, so only a newly created file with owner-only mode is ever
    // written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        return false;
    }
    // The data is flushed to disk before the file counts as written, and a failed close also
    // counts as failure.
    const bool written = writeWhole(fd, text) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

void removeStagedKey(const std::string& stagingFolder, const std::string& valueFile) {
    ::unlink(valueFile.c_str());
    ::rmdir(stagingFolder.c_str());
}

} // namespace

std::string userStoreRoot() {
    std::string configHome;
    // XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the fallback is .config
    // under the home folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        configHome = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) {
            return {};
        }
        configHome = home + "/.config";
    }
    return configHome + "/orvex-registry/HKCU";
}

bool userStoreKeyExists(const std::string& keyPath) {
    const auto folder = keyFolder(keyPath);
    struct stat info {};
    return folder && ::stat(folder->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> userStoreReadValue(const std::string& keyPath,
                                              const std::string& valueName) {
    const auto folder = keyFolder(keyPath);
    if (!folder || !isValidComponent(valueName)) {
        return std::nullopt;
    }
    const std::string path = *folder + "/" + valueName;
    // O_NOFOLLOW refuses a value file that is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    // Only regular files of at most kMaxValueSize bytes are read. The buffer is sized from fstat,
    // so a file that shrinks is cut to what was read, and one that grows is read only up to its
    // earlier size.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxValueSize) {
        std::string bytes(static_cast<size_t>(info.st_size), '\0');
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
        text = std::move(bytes);
    }
    ::close(fd);
    return text;
}

KeyCreation userStoreCreateKey(const std::string& keyPath, const std::string& valueName,
                               const std::string& text) {
    const auto folder = keyFolder(keyPath);
    if (!folder || !isValidComponent(valueName)) {
        return KeyCreation::Failed;
    }
    const size_t lastSlash = folder->rfind('/');
    const std::string parent = folder->substr(0, lastSlash);
    // Only the key's parents are made here, not the key's own folder, so that the staging folder
    // can sit beside it.
    if (!makeFolders(parent)) {
        return KeyCreation::Failed;
    }
    if (userStoreKeyExists(keyPath)) {
        return KeyCreation::AlreadyExists;
    }
    // The staging folder lives beside the key, so the final move stays on one file system.
    std::string staging = parent + "/.staging-XXXXXX";
    if (::mkdtemp(staging.data()) == nullptr) {
        return KeyCreation::Failed;
    }
    const std::string valueFile = staging + "/" + valueName;
    if (!writeNewFile(valueFile, text)) {
        removeStagedKey(staging, valueFile);
        return KeyCreation::Failed;
    }
    // RENAME_NOREPLACE makes the move fail when a key of that name appeared meanwhile: the
    // first creator wins and later ones leave what it wrote alone.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder->c_str(), RENAME_NOREPLACE) == 0) {
        return KeyCreation::Created;
    }
    const int moveError = errno;
    // After any failed move, the staged value and its folder are removed; EEXIST or ENOTEMPTY
    // means a key of that name now exists.
    removeStagedKey(staging, valueFile);
    return moveError == EEXIST || moveError == ENOTEMPTY ? KeyCreation::AlreadyExists
                                                         : KeyCreation::Failed;
}

} // namespace platform

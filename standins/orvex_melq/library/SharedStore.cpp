#include "SharedStore.h"

#include <sys/stat.h>

#include <map>

namespace orvex_melq {

namespace {

// The file a path names now; a store replaced under its path is another file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

bool identify(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    identity = FileIdentity{status.st_dev, status.st_ino};
    return true;
}

struct OpenStore {
    FileIdentity file;
    std::weak_ptr<SharedStore> store;
};

} // namespace

std::shared_ptr<SharedStore> SharedStore::open(const std::string& path) {
    // Never destroyed, like the session registry: a call may come in while the process exits.
    static std::mutex* const mutex = new std::mutex;
    static auto* const open = new std::map<std::string, OpenStore>;
    std::lock_guard<std::mutex> lock(*mutex);
    FileIdentity file;
    const bool identified = identify(path, file);
    const auto known = open->find(path);
    if (identified && known != open->end() && known->second.file == file) {
        if (std::shared_ptr<SharedStore> store = known->second.store.lock())
            return store;
    }
    auto store = std::make_shared<SharedStore>(path);
    // Identified again after opening: the connection belongs to the file found then.
    if (identify(path, file))
        (*open)[path] = OpenStore{file, store};
    return store;
}

} // namespace orvex_melq

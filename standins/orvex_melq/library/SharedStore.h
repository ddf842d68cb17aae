// One read-only connection to a store file, shared by every session of the process on that file
// and by the calls that need no session: a program that opens a PCD and a MELQ session and asks
// for a launch path opens the store once.
#pragma once

#include "orvex_melq_store/StoreReader.h"

#include <memory>
#include <mutex>
#include <string>

namespace orvex_melq {

class SharedStore {
public:
    // The open connection to the file at `path` when a session still holds one and the path
    // still names that same file; otherwise a new one. Throws StoreError like StoreReader.
    static std::shared_ptr<SharedStore> open(const std::string& path);

    explicit SharedStore(const std::string& path) : reader_(path) {}

    StoreReader& reader() { return reader_; }
    // Held around every use of the connection, by whichever session or call makes it.
    std::mutex& mutex() { return mutex_; }

private:
    StoreReader reader_;
    std::mutex mutex_;
};

} // namespace orvex_melq

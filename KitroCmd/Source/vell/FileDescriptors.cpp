#include "vell/FileDescriptors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vell {

bool writeAll(int descriptor, const std::string& data) {
    std::size_t done = 0;
    return writeAll(descriptor, data, done);
}

bool writeAll(int descriptor, const std::string& data, std::size_t& done) {
    while (done < data.size()) {
        const ssize_t written = ::write(descriptor, data.data() + done, data.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool appendWhole(int descriptor, const std::string& data) {
    std::size_t done = 0;
    if (writeAll(descriptor, data, done)) {
        return true;
    }
    // Appended bytes sit at the end of the file and nobody else appends while the lock is held,
    // so the size before the line is the size now less what was written of it.
    struct stat after {};
    if (done == 0 || ::fstat(descriptor, &after) != 0 || after.st_size < static_cast<off_t>(done)) {
        return false;
    }
    while (::ftruncate(descriptor, after.st_size - static_cast<off_t>(done)) != 0 &&
           errno == EINTR) {
    }
    return false;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace vell

#include "vell/FileDescriptors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vell {

bool writeAll(int descriptor, const std::string& data) {
    std::size_t done = 0;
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
    struct stat before {};
    if (::fstat(descriptor, &before) != 0) {
        return false;
    }
    if (writeAll(descriptor, data)) {
        return true;
    }
    while (::ftruncate(descriptor, before.st_size) != 0 && errno == EINTR) {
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

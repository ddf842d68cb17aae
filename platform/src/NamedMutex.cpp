#include "platform/NamedMutex.h"

#include "platform/KnownFolders.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

// flock has no time-out of its own; a waiter polls with a growing pause, short at first so an
// uncontended hand-over stays quick, capped so a waiter still looks often enough to get its turn.
constexpr std::chrono::microseconds kFirstPause{20};
constexpr std::chrono::microseconds kLongestPause{1000};

std::string hexDigest(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static const char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0f];
    }
    return hex;
}

} // namespace

std::string NamedMutex::lockFileName(const std::string& name) {
    const std::string digest = hexDigest(name);
    return digest.empty() ? std::string() : "mutex-" + digest + ".lock";
}

NamedMutex::NamedMutex(const std::string& name) {
    const std::string folder = runtimeFolder();
    const std::string fileName = lockFileName(name);
    if (folder.empty() || fileName.empty()) {
        return;
    }
    // O_NOFOLLOW: a link planted in place of the lock file is refused, never followed.
    descriptor_ = ::open((folder + "/" + fileName).c_str(),
                         O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

NamedMutex::~NamedMutex() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

bool NamedMutex::tryLockFor(std::chrono::milliseconds timeout) {
    if (descriptor_ < 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = kFirstPause;
    for (;;) {
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

void NamedMutex::unlock() {
    if (descriptor_ >= 0) {
        ::flock(descriptor_, LOCK_UN);
    }
}

} // namespace platform

#include "platform/Mailslot.h"

#include "DescriptorSupport.h"
#include "platform/Crypto.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace platform {
namespace {

using detail::Deadline;
using detail::UniqueFd;

constexpr const char* kMailslotFolderName = "orvex-mailslots";

// Group and other rights that a private folder must not have.
constexpr mode_t kNotPrivateModeBits = S_IRWXG | S_IRWXO;

// The files of one mailslot name: the socket that receives, the lock file that marks the name
// as held, and the note its holders leave each other.
struct MailslotFiles {
    std::string socket;
    std::string lock;
    std::string note;
};

std::optional<MailslotFiles> filesFor(const std::string& name) {
    // The hex SHA-256 of the name is the base of its file names.
    const std::string base = sha256Hex(name);
    if (base.empty()) {
        return std::nullopt;
    }
    return MailslotFiles{base + ".socket", base + ".lock", base + ".note"};
}

// Opens (creating when missing) the user's mailslot folder; both it and the run-time folder
// must be real folders of the user without rights for anyone else.
std::error_code openMailslotFolder(const std::string& runtimeFolder, UniqueFd& folder) {
    if (runtimeFolder.empty()) {
        return std::make_error_code(std::errc::permission_denied);
    }
    const uid_t user = ::geteuid();
    UniqueFd runtime;
    std::error_code error = detail::openFolder(runtimeFolder, runtime);
    if (!error) {
        error = detail::checkFolder(runtime.get(), user, kNotPrivateModeBits);
    }
    if (!error) {
        error = detail::openOrCreateFolderAt(runtime.get(), kMailslotFolderName, S_IRWXU, folder);
    }
    if (!error) {
        error = detail::checkFolder(folder.get(), user, kNotPrivateModeBits);
    }
    return error;
}

// Lets one datagram be as large as the system allows an unprivileged socket; the default send
// buffer would cap messages at about 200 KiB.
void raiseSendBuffer(int socket) {
    const int requested = INT_MAX;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &requested, sizeof(requested));
}

} // namespace

Mailslot::Mailslot(Mailslot&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), lock_(std::exchange(other.lock_, -1)),
      socket_(std::exchange(other.socket_, -1)), socketFileName_(std::move(other.socketFileName_)),
      noteFileName_(std::move(other.noteFileName_)) {}

Mailslot& Mailslot::operator=(Mailslot&& other) noexcept {
    if (this != &other) {
        close();
        folder_ = std::exchange(other.folder_, -1);
        lock_ = std::exchange(other.lock_, -1);
        socket_ = std::exchange(other.socket_, -1);
        socketFileName_ = std::move(other.socketFileName_);
        noteFileName_ = std::move(other.noteFileName_);
    }
    return *this;
}

std::error_code Mailslot::open(const std::string& runtimeFolder, const std::string& name) {
    if (isOpen()) {
        return std::make_error_code(std::errc::already_connected);
    }
    const std::optional<MailslotFiles> files = filesFor(name);
    if (!files) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    UniqueFd folder;
    UniqueFd lock;
    UniqueFd socket;
    std::error_code error = openMailslotFolder(runtimeFolder, folder);
    if (!error) {
        error = detail::holdName(folder.get(), files->lock, lock);
    }
    if (!error) {
        error = detail::bindInFolder(folder.get(), files->socket, SOCK_DGRAM, socket);
    }
    if (error) {
        return error;
    }
    folder_ = folder.release();
    lock_ = lock.release();
    socket_ = socket.release();
    socketFileName_ = files->socket;
    noteFileName_ = files->note;
    return {};
}

void Mailslot::close() {
    if (socket_ >= 0) {
        // Removed while the name is still held, so a new holder's socket is never the one
        // removed.
        ::unlinkat(folder_, socketFileName_.c_str(), 0);
    }
    detail::closeDescriptor(socket_);
    detail::closeDescriptor(lock_);
    detail::closeDescriptor(folder_);
    socketFileName_.clear();
    noteFileName_.clear();
}

std::optional<std::size_t> Mailslot::nextMessageSize(std::chrono::milliseconds timeout) {
    if (!isOpen()) {
        return std::nullopt;
    }
    const Deadline deadline = Deadline::after(timeout);
    for (;;) {
        if (detail::waitForDescriptor(socket_, POLLIN, deadline)) {
            return std::nullopt;
        }
        // MSG_TRUNC makes the peek report the datagram's whole length, not the bytes copied.
        const ssize_t size = ::recv(socket_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size >= 0) {
            return static_cast<std::size_t>(size);
        }
        if (errno != EAGAIN && errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::error_code Mailslot::receive(std::string& message, std::chrono::milliseconds timeout) {
    if (!isOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    const Deadline deadline = Deadline::after(timeout);
    for (;;) {
        if (const std::error_code error = detail::waitForDescriptor(socket_, POLLIN, deadline)) {
            return error;
        }
        const ssize_t size = ::recv(socket_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return detail::lastError();
        }
        std::string block(static_cast<std::size_t>(size), '\0');
        const ssize_t received =
            ::recv(socket_, block.data(), block.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (received < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return detail::lastError();
        }
        if (received != size) {
            // Only a second, unsynchronised reader can swap the next message between the peek
            // and the read; the message taken is reported lost rather than cut.
            return std::make_error_code(std::errc::message_size);
        }
        message = std::move(block);
        return {};
    }
}

std::error_code sendToMailslot(const std::string& runtimeFolder, const std::string& name,
                               std::string_view message, std::chrono::milliseconds timeout) {
    const std::optional<MailslotFiles> files = filesFor(name);
    if (!files) {
        return std::make_error_code(std::errc::not_enough_memory);
    }
    UniqueFd folder;
    if (const std::error_code error = openMailslotFolder(runtimeFolder, folder)) {
        return error;
    }
    UniqueFd socket;
    if (const std::error_code error =
            detail::connectInFolder(folder.get(), files->socket, SOCK_DGRAM, socket)) {
        return error;
    }
    raiseSendBuffer(socket.get());
    const Deadline deadline = Deadline::after(timeout);
    for (;;) {
        // MSG_NOSIGNAL: a receiver that goes away makes the send fail, never raises SIGPIPE.
        const ssize_t sent =
            ::send(socket.get(), message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            // A datagram is sent whole or not at all.
            return {};
        }
        if (errno == EMSGSIZE) {
            return std::make_error_code(std::errc::message_size);
        }
        if (errno != EAGAIN && errno != EINTR) {
            return detail::lastError();
        }
        // The owner's queue is full: wait for it to read.
        if (const std::error_code error =
                detail::waitForDescriptor(socket.get(), POLLOUT, deadline)) {
            return error;
        }
    }
}

bool isMailslotNameHeld(const std::string& runtimeFolder, const std::string& name) {
    const std::optional<MailslotFiles> files = filesFor(name);
    UniqueFd folder;
    if (!files || openMailslotFolder(runtimeFolder, folder)) {
        return false;
    }
    return detail::isNameHeld(folder.get(), files->lock);
}

bool MailslotIdentity::operator==(const MailslotIdentity& other) const {
    return device == other.device && inode == other.inode &&
           createdSeconds == other.createdSeconds && createdNanoseconds == other.createdNanoseconds;
}

std::optional<MailslotIdentity> mailslotIdentity(const std::string& runtimeFolder,
                                                 const std::string& name) {
    const std::optional<MailslotFiles> files = filesFor(name);
    UniqueFd folder;
    if (!files || openMailslotFolder(runtimeFolder, folder) ||
        !detail::isNameHeld(folder.get(), files->lock)) {
        return std::nullopt;
    }
    struct stat socket {};
    if (::fstatat(folder.get(), files->socket.c_str(), &socket, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    // The change time is set when the socket is bound and never touched after: with the inode,
    // it tells a new socket from an old one whose inode number the file system gave out again.
    return MailslotIdentity{static_cast<unsigned long long>(socket.st_dev),
                            static_cast<unsigned long long>(socket.st_ino),
                            static_cast<long long>(socket.st_ctim.tv_sec),
                            static_cast<long long>(socket.st_ctim.tv_nsec)};
}

} // namespace platform

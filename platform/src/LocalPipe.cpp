#include "platform/LocalPipe.h"

#include "DescriptorSupport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace platform {
namespace {

using detail::Deadline;
using detail::UniqueFd;

constexpr std::size_t kLongestPipeName = 64;

// Others may reach the folder and connect, but only its owner may change what is in it.
constexpr mode_t kPipeFolderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t kOthersMayWriteBits = S_IWGRP | S_IWOTH;

// Anyone may connect to the socket file; who may talk is decided by the peer check.
constexpr mode_t kPipeSocketMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;

// While a full queue of waiting clients refuses a connect, the client looks again this often.
constexpr std::chrono::milliseconds kConnectRetryPause{10};

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > kLongestPipeName || name.front() == '.') {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '-';
    });
}

std::string socketFileName(const std::string& name) {
    return name + ".socket";
}
std::string lockFileName(const std::string& name) {
    return name + ".lock";
}

std::error_code readPeerCredentials(int socket, PeerCredentials& peer) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return detail::lastError();
    }
    peer = PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
    return {};
}

Deadline deadlineFor(std::chrono::milliseconds timeout) {
    return timeout.count() > 0 ? Deadline::after(timeout) : Deadline::never();
}

} // namespace

bool PeerPolicy::admits(const PeerCredentials& peer) const {
    return std::find(admittedUsers_.begin(), admittedUsers_.end(), peer.uid) !=
           admittedUsers_.end();
}

LocalPipe::LocalPipe(LocalPipe&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)), peer_(other.peer_), timeout_(other.timeout_) {}

LocalPipe& LocalPipe::operator=(LocalPipe&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, -1);
        peer_ = other.peer_;
        timeout_ = other.timeout_;
    }
    return *this;
}

std::error_code LocalPipe::connect(const std::string& folder, const std::string& name,
                                   const PeerPolicy& serverPolicy) {
    if (isOpen()) {
        return std::make_error_code(std::errc::already_connected);
    }
    if (!isPlainFileName(name)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    UniqueFd folderDescriptor;
    if (const std::error_code error = detail::openFolder(folder, folderDescriptor)) {
        return error;
    }
    const Deadline deadline = deadlineFor(timeout_);
    UniqueFd socket;
    for (;;) {
        const std::error_code error = detail::connectInFolder(
            folderDescriptor.get(), socketFileName(name), SOCK_STREAM, socket);
        if (!error) {
            break;
        }
        if (error != std::errc::resource_unavailable_try_again) {
            return error;
        }
        if (deadline.passed()) {
            return std::make_error_code(std::errc::timed_out);
        }
        std::this_thread::sleep_for(kConnectRetryPause);
    }
    PeerCredentials server;
    if (const std::error_code error = readPeerCredentials(socket.get(), server)) {
        return error;
    }
    // The server is checked before a single byte goes to it.
    if (!serverPolicy.admits(server)) {
        return std::make_error_code(std::errc::permission_denied);
    }
    socket_ = socket.release();
    peer_ = server;
    return {};
}

void LocalPipe::close() {
    detail::closeDescriptor(socket_);
}

std::error_code LocalPipe::read(void* buffer, std::size_t size, std::size_t& bytesRead) {
    bytesRead = 0;
    if (!isOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (size == 0) {
        return {};
    }
    // Wait with poll for bytes to read, then take them with a receive that does not wait. A
    // thread asleep inside a receive is also woken each time the peer takes bytes of ours
    // (this end may then write again), and in a conversation of requests and replies that
    // happens while it waits for every reply; poll's wait for POLLIN sleeps through it.
    const Deadline deadline = deadlineFor(timeout_);
    for (;;) {
        if (const std::error_code error = detail::waitForDescriptor(socket_, POLLIN, deadline)) {
            if (error == std::errc::timed_out) {
                close();
            }
            return error;
        }
        const ssize_t received = ::recv(socket_, buffer, size, MSG_DONTWAIT);
        if (received >= 0) {
            bytesRead = static_cast<std::size_t>(received);
            return {};
        }
        if (errno == ECONNRESET) {
            // The peer went away with bytes of ours unread: the stream has ended all the same.
            return {};
        }
        if (errno != EAGAIN && errno != EINTR) {
            return detail::lastError();
        }
    }
}

std::error_code LocalPipe::write(const void* buffer, std::size_t size) {
    if (!isOpen()) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    const char* next = static_cast<const char*>(buffer);
    std::size_t left = size;
    const Deadline deadline = deadlineFor(timeout_);
    while (left > 0) {
        // MSG_NOSIGNAL: a peer that has gone makes the write fail, never raises SIGPIPE.
        const ssize_t sent = ::send(socket_, next, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            next += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            return std::make_error_code(std::errc::broken_pipe);
        }
        if (errno != EAGAIN && errno != EINTR) {
            return detail::lastError();
        }
        if (const std::error_code error = detail::waitForDescriptor(socket_, POLLOUT, deadline)) {
            if (error == std::errc::timed_out) {
                close();
            }
            return error;
        }
    }
    return {};
}

LocalPipeServer::~LocalPipeServer() {
    close();
    const int stopEvent = stopEvent_.exchange(-1);
    if (stopEvent >= 0) {
        ::close(stopEvent);
    }
}

std::error_code LocalPipeServer::listen(const std::string& folder, const std::string& name,
                                        const PeerPolicy& clientPolicy, RefusalObserver onRefused) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (everListened_) {
        return std::make_error_code(std::errc::already_connected);
    }
    if (!isPlainFileName(name)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (::mkdir(folder.c_str(), kPipeFolderMode) != 0 && errno != EEXIST) {
        return detail::lastError();
    }
    UniqueFd folderDescriptor;
    UniqueFd lock;
    UniqueFd listener;
    std::error_code error = detail::openFolder(folder, folderDescriptor);
    if (!error) {
        error = detail::checkFolder(folderDescriptor.get(), ::geteuid(), kOthersMayWriteBits);
    }
    if (!error) {
        error = detail::holdName(folderDescriptor.get(), lockFileName(name), lock);
    }
    // The socket is bound under a private name and renamed into place once it listens with its
    // final mode, so a client that finds the name can always connect (no window in which the
    // file exists but connecting is refused). The name's lock makes the private name ours.
    const std::string published = socketFileName(name);
    const std::string binding = published + ".binding";
    if (!error) {
        error = detail::bindInFolder(folderDescriptor.get(), binding, SOCK_STREAM, listener);
    }
    if (!error && ::fchmodat(folderDescriptor.get(), binding.c_str(), kPipeSocketMode, 0) != 0) {
        error = detail::lastError();
    }
    if (!error && ::listen(listener.get(), SOMAXCONN) != 0) {
        error = detail::lastError();
    }
    if (!error && ::renameat(folderDescriptor.get(), binding.c_str(), folderDescriptor.get(),
                             published.c_str()) != 0) {
        error = detail::lastError();
    }
    UniqueFd stopEvent;
    if (!error) {
        stopEvent.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stopEvent.valid()) {
            error = detail::lastError();
        }
    }
    if (error) {
        if (listener.valid()) {
            ::unlinkat(folderDescriptor.get(), binding.c_str(), 0);
        }
        return error;
    }
    everListened_ = true;
    clientPolicy_ = clientPolicy;
    onRefused_ = std::move(onRefused);
    folder_ = folderDescriptor.release();
    lock_ = lock.release();
    listener_ = listener.release();
    socketFileName_ = published;
    stopEvent_ = stopEvent.release();
    open_ = true;
    return {};
}

std::error_code LocalPipeServer::accept(LocalPipe& connection) {
    const std::lock_guard<std::mutex> guard(mutex_);
    for (;;) {
        if (!open_ || listener_ < 0) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        // The stop event is listed first: when both are ready, the stop wins.
        pollfd entries[2] = {{stopEvent_, POLLIN, 0}, {listener_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return detail::lastError();
        }
        if (entries[0].revents != 0) {
            return std::make_error_code(std::errc::operation_canceled);
        }
        // Blocking, so that a read waits in the kernel; writes pass MSG_DONTWAIT themselves.
        UniqueFd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) {
            // A client that gave up before being taken, or a signal: wait for the next one.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return detail::lastError();
        }
        PeerCredentials peer;
        if (readPeerCredentials(client.get(), peer)) {
            continue; // a client that cannot be identified is not admitted either
        }
        if (!clientPolicy_.admits(peer)) {
            // Refused: the client sees its connection end; the server keeps waiting.
            client.reset();
            if (onRefused_) {
                onRefused_(peer);
            }
            continue;
        }
        connection = LocalPipe(client.release(), peer);
        return {};
    }
}

void LocalPipeServer::close() {
    open_ = false;
    const int stopEvent = stopEvent_;
    if (stopEvent >= 0) {
        ::eventfd_write(stopEvent, 1);
    }
    const std::lock_guard<std::mutex> guard(mutex_);
    // Again under the mutex, in case a listen() on another thread ended after the first store.
    open_ = false;
    if (listener_ >= 0) {
        // Removed while the name is still held, so a later server's socket is never the one
        // removed.
        ::unlinkat(folder_, socketFileName_.c_str(), 0);
    }
    detail::closeDescriptor(listener_);
    detail::closeDescriptor(lock_);
    detail::closeDescriptor(folder_);
}

} // namespace platform

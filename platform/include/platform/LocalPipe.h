// The local pipe between the elevated service and its clients on this machine: a byte stream
// over an AF_UNIX socket whose two ends each check, from the kernel's own record, which user
// runs the process on the other end.
//
// The server's socket lives in a folder that the caller names (the service takes it from its
// settings). The server creates the folder when it is missing and refuses one that is not its
// own or that others may write to, so no other user can put a socket of theirs in its place.
// One server at a time holds a pipe name; a server that died leaves the name free. Every
// descriptor is close-on-exec, so started programs never inherit a connection.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// The process on the other end of a connection, as the kernel recorded it when the
// connection was made.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};

// Which peers may talk over a pipe: processes running as one of the admitted users.
class PeerPolicy {
public:
    explicit PeerPolicy(std::vector<uid_t> admittedUsers)
        : admittedUsers_(std::move(admittedUsers)) {}

    // The service's rule for its clients: the administrator (root) and the interactive user.
    static PeerPolicy rootAndUser(uid_t interactiveUser) {
        return PeerPolicy({0, interactiveUser});
    }

    bool admits(const PeerCredentials& peer) const;

private:
    std::vector<uid_t> admittedUsers_;
};

// One connected end of a local pipe. Used by one thread at a time. A read waits for bytes with
// poll, bounded by the time-out, and then takes them; writes never block past the time-out.
class LocalPipe {
public:
    LocalPipe() = default;
    ~LocalPipe() { close(); }
    LocalPipe(LocalPipe&& other) noexcept;
    LocalPipe& operator=(LocalPipe&& other) noexcept;
    LocalPipe(const LocalPipe&) = delete;
    LocalPipe& operator=(const LocalPipe&) = delete;

    // Connects to the server `name` in `folder` and checks that the server's process runs as a
    // user that `serverPolicy` admits. Waits at most the time-out (setTimeout) while the
    // server's queue of waiting clients is full. Errors: connection_refused when no server
    // holds the name; permission_denied when the server is not admitted; invalid_argument for a
    // name that is not a plain file name; already_connected when this object is open already.
    [[nodiscard]] std::error_code connect(const std::string& folder, const std::string& name,
                                          const PeerPolicy& serverPolicy);

    bool isOpen() const { return socket_ >= 0; }

    // Ends the connection; the peer's reads then see the end of the stream. Closing twice is
    // harmless.
    void close();

    // The socket descriptor, -1 when closed.
    int descriptor() const { return socket_; }

    // The process on the other end; meaningful while open.
    const PeerCredentials& peer() const { return peer_; }

    // How long one read or write (and a connect) may wait; zero or less means no limit, which
    // is the initial setting.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Reads at least one and at most `size` bytes into `buffer` and reports the count in
    // `bytesRead`; a count of 0 without error means that the peer has gone (end of stream).
    // Errors: timed_out when nothing came within the time-out, which closes the pipe;
    // bad_file_descriptor when closed.
    [[nodiscard]] std::error_code read(void* buffer, std::size_t size, std::size_t& bytesRead);

    // Writes all `size` bytes. Errors: broken_pipe when the peer has gone (never a signal);
    // timed_out when the peer did not take the bytes within the time-out, which closes the
    // pipe; bad_file_descriptor when closed.
    [[nodiscard]] std::error_code write(const void* buffer, std::size_t size);

private:
    friend class LocalPipeServer;
    LocalPipe(int socket, const PeerCredentials& peer) : socket_(socket), peer_(peer) {}

    int socket_ = -1;
    PeerCredentials peer_;
    std::chrono::milliseconds timeout_{0};
};

// The listening end of a local pipe. accept() runs on one thread while close() may come from
// another to end it.
class LocalPipeServer {
public:
    // Told of each client that the policy refused, as the kernel recorded it; called on the
    // accepting thread, so it must not call back into the server.
    using RefusalObserver = std::function<void(const PeerCredentials&)>;

    LocalPipeServer() = default;
    ~LocalPipeServer();
    LocalPipeServer(const LocalPipeServer&) = delete;
    LocalPipeServer& operator=(const LocalPipeServer&) = delete;

    // Takes the pipe `name` in `folder` (created 0755 when missing) and starts listening; only
    // clients that `clientPolicy` admits will be handed out. Errors: address_in_use when
    // another server holds the name; permission_denied when the folder is not owned by this
    // process's user or others may write to it; invalid_argument for a name that is not a plain
    // file name ("[A-Za-z0-9_.-]", not starting with a dot, at most 64 characters);
    // already_connected when this object has listened before. `onRefused`, when given, hears
    // of every refused client.
    [[nodiscard]] std::error_code listen(const std::string& folder, const std::string& name,
                                         const PeerPolicy& clientPolicy,
                                         RefusalObserver onRefused = {});

    // Waits without limit for a client that the policy admits and hands it out in
    // `connection`. Clients that are not admitted are disconnected at once and the wait goes
    // on. Errors: operation_canceled when the server is closed, before or during the wait.
    [[nodiscard]] std::error_code accept(LocalPipe& connection);

    // True until close().
    bool isOpen() const { return open_; }

    // Stops listening and frees the name; a thread waiting in accept() returns
    // operation_canceled. Safe to call from any thread, and more than once.
    void close();

private:
    // Set first by close(), outside the mutex, so that a waiting accept() wakes and lets go of
    // the mutex; kept open until destruction, since a close() on another thread may still be
    // signalling it.
    std::atomic<int> stopEvent_{-1};
    std::atomic<bool> open_{false};

    // Guards everything below; accept() holds it while it waits.
    std::mutex mutex_;
    PeerPolicy clientPolicy_{{}};
    RefusalObserver onRefused_;
    bool everListened_ = false;
    int folder_ = -1;
    int lock_ = -1;
    int listener_ = -1;
    std::string socketFileName_;
};

} // namespace platform

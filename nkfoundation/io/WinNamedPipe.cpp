/*
 * Adapts the platform local pipe to the library's named-pipe and pipe-server interfaces, each
 * object copying its name and releasing it when destroyed. A timed-out read or write raises
 * NKTimeOut and other transfer errors a POSIX error, while the server's accept turns a cancelled
 * wait into an illegal-state error. CreatePipeServer and ConnectPipe build the two ends, and
 * PeerOf exposes the kernel-recorded peer of a connected pipe.
 */
#include "nkfoundation/io/WinNamedPipe.h"

#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/INKString.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/system/PosixError.h"

#include <sys/socket.h>

#include <chrono>
#include <cmath>

namespace nkfoundation::io {

namespace {

// Time-outs beyond this many milliseconds mean waiting without limit.
constexpr double kLongestTimeoutMilliseconds = 2147483647.0;

[[noreturn]] void RaiseTimedOut() {
    throw NKTimeOut(data::MakeLiteral("Pipe operation timed out"));
}

[[noreturn]] void RaiseTransferError(std::error_code error, const char* operation) {
    if (error == std::errc::timed_out) {
        RaiseTimedOut();
    }
    system::RaisePosixError(error.value(), "%s() failed", operation);
}

int32_t SocketBufferSize(int descriptor, int option) {
    int size = 0;
    socklen_t length = sizeof size;
    // Reports the kernel's current size for the given socket buffer option; a failed query raises
    // with the text "GetNamedPipeInfo() failed".
    if (getsockopt(descriptor, SOL_SOCKET, option, &size, &length) != 0) {
        system::RaisePosixError(errno, "GetNamedPipeInfo() failed");
    }
    return size;
}

} // namespace

WinNamedPipe::WinNamedPipe(const data::INKString* name, platform::LocalPipe&& pipe)
    : name_(name->Copy().Detach()), pipe_(std::move(pipe)) {}

WinNamedPipe::~WinNamedPipe() {
    Release(name_);
}

int32_t WinNamedPipe::Read(void* buffer, int32_t count) {
    base::CheckBuffer(count, buffer);
    std::size_t received = 0;
    if (const std::error_code error =
            pipe_.read(buffer, static_cast<std::size_t>(count), received)) {
        RaiseTransferError(error, "ReadFile");
    }
    return static_cast<int32_t>(received);
}

int32_t WinNamedPipe::Write(const void* buffer, int32_t count) {
    base::CheckBuffer(count, buffer);
    if (const std::error_code error = pipe_.write(buffer, static_cast<std::size_t>(count))) {
        RaiseTransferError(error, "WriteFile");
    }
    return count;
}

WinNamedPipe* WinNamedPipe::SetTimeout(double seconds) {
    if (seconds < 0) {
        base::RaiseIllegalArgument("timeout < 0");
    }
    timeout_ = seconds;
    // timeout_ keeps the seconds as given, but the pipe gets whole milliseconds. For example, 2.5
    // s gives 2500 ms, while 0.0004 s truncates to 0 ms and, like anything above the longest
    // limit, is passed as 0, the waiting-without-limit value.
    const double milliseconds = std::trunc(seconds * 1000);
    const bool limited = milliseconds >= 1 && milliseconds <= kLongestTimeoutMilliseconds;
    pipe_.setTimeout(std::chrono::milliseconds(limited ? static_cast<int64_t>(milliseconds) : 0));
    return this;
}

int32_t WinNamedPipe::OutBufferSize() const {
    return SocketBufferSize(pipe_.descriptor(), SO_SNDBUF);
}

int32_t WinNamedPipe::InBufferSize() const {
    return SocketBufferSize(pipe_.descriptor(), SO_RCVBUF);
}

WinPipeServer::WinPipeServer(const data::INKString* name) : name_(name->Copy().Detach()) {}

WinPipeServer::~WinPipeServer() {
    server_.close();
    Release(name_);
}

// The returned channel is autoreleased, so it lives until the caller's enclosing autorelease scope
// ends, as in the accept loop; the connection is moved into the new pipe, which copies the
// server's name.
INKChannel* WinPipeServer::Accept() {
    platform::LocalPipe connection;
    if (const std::error_code error = server_.accept(connection)) {
        // A closed server cancels the wait, which is reported as misuse rather than as a system
        // failure.
        if (error == std::errc::operation_canceled) {
            base::RaiseIllegalState("INKPipeServer already closed");
        }
        system::RaisePosixError(error.value(), "ConnectNamedPipe() failed");
    }
    return AutoRelease(Ref<WinNamedPipe>::Adopt(new WinNamedPipe(name_, std::move(connection))));
}

const platform::PeerCredentials* PeerOf(const INKChannel* channel) {
    // Only a directly connected pipe answers; a wrapper such as DeadlineChannel is not a
    // WinNamedPipe and yields null.
    const auto* pipe = dynamic_cast<const WinNamedPipe*>(channel);
    return pipe != nullptr ? &pipe->Peer() : nullptr;
}

Ref<WinPipeServer> CreatePipeServer(const data::INKString* name, const std::string& folder,
                                    const platform::PeerPolicy& clientPolicy,
                                    platform::LocalPipeServer::RefusalObserver onRefused) {
    base::CheckNotNull(name);
    // The server is made before listening so that on failure the Ref frees it as the error
    // propagates; server_ is reachable here because this function is a friend.
    auto server = Ref<WinPipeServer>::Adopt(new WinPipeServer(name));
    if (const std::error_code error = server->server_.listen(folder, name->UTF8String(),
                                                             clientPolicy, std::move(onRefused))) {
        system::RaisePosixError(error.value(), "CreateNamedPipeW('%@') failed", name);
    }
    return server;
}

Ref<WinNamedPipe> ConnectPipe(const data::INKString* name, const std::string& folder,
                              const platform::PeerPolicy& serverPolicy) {
    base::CheckNotNull(name);
    platform::LocalPipe pipe;
    if (const std::error_code error = pipe.connect(folder, name->UTF8String(), serverPolicy)) {
        system::RaisePosixError(error.value(), "CreateFileW('%@') failed", name);
    }
    return Ref<WinNamedPipe>::Adopt(new WinNamedPipe(name, std::move(pipe)));
}

} // namespace nkfoundation::io

// The service's pipe: a server that hands out one connected channel per admitted client, and
// the connected channel itself, over the platform's local pipe (an AF_UNIX stream socket whose
// peers are checked by the kernel's record of their user).
#pragma once

#include "nkfoundation/base/Ref.h"
#include "nkfoundation/io/Channel.h"

#include <platform/LocalPipe.h>

#include <string>

namespace nkfoundation::io {

class WinNamedPipe final : public INKNamedPipe {
public:
    WinNamedPipe(const data::INKString* name, platform::LocalPipe&& pipe);
    ~WinNamedPipe() override;

    // A client that has gone reads as the end of the stream (0). A time-out closes the pipe
    // and raises NKTimeOut "Pipe operation timed out"; other failures raise the system error
    // of "ReadFile".
    int32_t Read(void* buffer, int32_t count) override;
    // Every failure, a client that has gone included, raises the system error of "WriteFile";
    // a time-out closes the pipe and raises NKTimeOut.
    int32_t Write(const void* buffer, int32_t count) override;
    void Flush() override {}
    void Close() override { pipe_.close(); }
    intptr_t Handle() const override { return pipe_.descriptor(); }

    double Timeout() const override { return timeout_; }
    WinNamedPipe* SetTimeout(double seconds) override;

    WinNamedPipe* SetOutBufferSize(int32_t) override { return this; }
    int32_t OutBufferSize() const override;
    WinNamedPipe* SetInBufferSize(int32_t) override { return this; }
    int32_t InBufferSize() const override;
    data::INKString* Name() const override { return name_; }

    // The process on the other end, as the kernel recorded it when it connected.
    const platform::PeerCredentials& Peer() const { return pipe_.peer(); }

private:
    data::INKString* name_;
    double timeout_ = 0;
    platform::LocalPipe pipe_;
};

class WinPipeServer final : public INKPipeServer {
public:
    explicit WinPipeServer(const data::INKString* name);
    ~WinPipeServer() override;

    // Waits for an admitted client and answers its channel, autoreleased. A closed server
    // raises NKIllegalState "INKPipeServer already closed".
    INKChannel* Accept() override;
    bool IsOpen() const override { return server_.isOpen(); }
    // Ends a waiting Accept on another thread; closing twice is harmless.
    void Close() override { server_.close(); }
    data::INKString* Name() const override { return name_; }

private:
    friend Ref<WinPipeServer> CreatePipeServer(const data::INKString*, const std::string&,
                                               const platform::PeerPolicy&,
                                               platform::LocalPipeServer::RefusalObserver);

    data::INKString* name_;
    platform::LocalPipeServer server_;
};

// The process on the other end of channel when it is a connected pipe, else null.
const platform::PeerCredentials* PeerOf(const INKChannel* channel);

// A server for the pipe name whose socket lives in folder, admitting only the clients that
// the policy admits; onRefused, when given, hears of each refused client on the accepting
// thread. A null name raises NKNullPtr; a name that another server holds, or a folder that is
// unsafe, raises the system error "CreateNamedPipeW('%S') failed".
Ref<WinPipeServer> CreatePipeServer(const data::INKString* name, const std::string& folder,
                                    const platform::PeerPolicy& clientPolicy,
                                    platform::LocalPipeServer::RefusalObserver onRefused = {});

// A client end connected to the server name in folder, which must run as a user that the
// policy admits; failures raise the system error "CreateFileW('%S') failed".
Ref<WinNamedPipe> ConnectPipe(const data::INKString* name, const std::string& folder,
                              const platform::PeerPolicy& serverPolicy);

} // namespace nkfoundation::io

// A private socket folder with a pipe server in it, and clients that connect to it, for the
// tests of the pipe and the request host.
#pragma once

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/WinNamedPipe.h"
#include "nkfoundation/tests/TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nkfoundation::testing {

class PipeTest : public PoolTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nk-pipe-test-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        name_ = data::MakeLiteral("com.orvex.test.pipe");
        server_ = io::CreatePipeServer(name_, folder_, OwnUser());
    }
    void TearDown() override {
        server_->Close();
        std::filesystem::remove_all(folder_);
    }

    static platform::PeerPolicy OwnUser() { return platform::PeerPolicy({::geteuid()}); }
    Ref<io::WinNamedPipe> Connect() { return io::ConnectPipe(name_, folder_, OwnUser()); }

    std::string folder_;
    data::INKString* name_ = nullptr;
    Ref<io::WinPipeServer> server_;
};

} // namespace nkfoundation::testing

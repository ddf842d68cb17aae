// The request host's defences against peers that hold it: the handshake time-out, the bound on
// connections served at once, and an accept loop that outlives failed accepts.
#include "PipeFixture.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/AcceptLoop.h"
#include "nkfoundation/ncomm/NCClient.h"
#include "nkfoundation/ncomm/NCHost.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/Thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace nkfoundation::testing {
namespace {

using namespace std::chrono_literals;

// Every client of these tests gives up after this long, so a fault fails instead of hanging.
constexpr double kClientTimeoutSeconds = 10;

class EchoDelegate final : public ncomm::INCHost::IDelegate {
public:
    void HandleRequest(ncomm::INCHost::IRequest* request) override {
        request->Result()->Put(data::MakeLiteral("args"), request->Args());
    }
};

// A server that fails its first accepts as a process out of descriptors would, then hands out
// the connections of the real one.
class FailingServer final : public io::INKChannelServer {
public:
    FailingServer(io::INKChannelServer* real, int failures) : real_(real), failures_(failures) {}

    io::INKChannel* Accept() override {
        if (failures_ > 0) {
            --failures_;
            system::RaisePosixError(EMFILE, "ConnectNamedPipe() failed");
        }
        return real_->Accept();
    }
    bool IsOpen() const override { return real_->IsOpen(); }
    void Close() override { real_->Close(); }

    int32_t FailuresLeft() const { return failures_; }

private:
    io::INKChannelServer* real_;
    std::atomic<int32_t> failures_;
};

class ServingLimitsTest : public PipeTest {
protected:
    void SetUp() override {
        PipeTest::SetUp();
        delegate_ = Ref<EchoDelegate>::Adopt(new EchoDelegate());
        host_ = ncomm::CreateHost(delegate_.get());
    }
    void TearDown() override {
        PipeTest::TearDown();
        host_->WaitAll();
    }

    // Starts accepting with the given limits.
    void Serve(double handshakeTimeoutSeconds, int32_t maxServedConnections) {
        host_->SetLimits({handshakeTimeoutSeconds, maxServedConnections});
        acceptThread_ = Ref<thread::Thread>::RetainOf(host_->HandleServer(server_.get()));
    }

    Ref<io::WinNamedPipe> TimedConnect() {
        Ref<io::WinNamedPipe> pipe = Connect();
        pipe->SetTimeout(kClientTimeoutSeconds);
        return pipe;
    }

    static data::INKMap* Args() {
        return data::MakeMapOf(data::MakeLiteral("n"), data::MakeLiteral("1"));
    }

    // Whether the host closed the connection: after the host's stream tag, the end of the
    // stream (a write refused meanwhile tells the same).
    static bool ClosedByHost(io::WinNamedPipe* pipe) {
        uint8_t tag[8];
        io::ReadFully(pipe, tag, sizeof tag);
        char byte;
        return pipe->Read(&byte, 1) == 0;
    }

    Ref<EchoDelegate> delegate_;
    Ref<ncomm::NCHost> host_;
    Ref<thread::Thread> acceptThread_;
};

TEST_F(ServingLimitsTest, APeerThatDoesNotCompleteTheHandshakeInTimeIsClosed) {
    Serve(0.3, 8);
    auto silent = TimedConnect();
    EXPECT_TRUE(ClosedByHost(silent.get()));

    // A peer that trickles its tag, one byte at a time with pauses shorter than the time-out,
    // is closed at the deadline all the same: a write fails before the tag is through.
    auto trickling = TimedConnect();
    const uint8_t tag[8] = {'N', 'K', 'N', 'C', 0, 0, 1, 0x2C};
    bool closedMidway = false;
    try {
        for (uint8_t byte : tag) {
            trickling->Write(&byte, 1);
            std::this_thread::sleep_for(100ms);
        }
    } catch (const base::INKException&) {
        closedMidway = true;
    }
    EXPECT_TRUE(closedMidway);
    EXPECT_TRUE(ClosedByHost(trickling.get()));
}

TEST_F(ServingLimitsTest, AfterTheHandshakeAnIdleClientKeepsItsConnection) {
    Serve(0.2, 8);
    auto pipe = TimedConnect();
    auto client = ncomm::ConnectClient(pipe.get());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(ServingLimitsTest, BeyondTheBoundPeersWaitAndAreServedWhenAConnectionEnds) {
    Serve(kClientTimeoutSeconds, 2);
    auto firstPipe = TimedConnect();
    auto first = ncomm::ConnectClient(firstPipe.get());
    auto secondPipe = TimedConnect();
    auto second = ncomm::ConnectClient(secondPipe.get());

    auto thirdPipe = TimedConnect();
    std::future<int32_t> third = std::async(std::launch::async, [&] {
        base::AutoReleaseScope pool;
        return ncomm::ConnectClient(thirdPipe.get())
            ->Call(data::MakeLiteral("echo"), Args())
            .status;
    });
    EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout) << "served beyond the bound";
    EXPECT_EQ(host_->ActiveWorkers(), 2);

    first->EndTransmission();
    EXPECT_EQ(third.get(), 0);
    EXPECT_EQ(second->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(ServingLimitsTest, FailedAcceptsNeverEndTheLoopButClosingTheServerDoes) {
    auto failing = Ref<FailingServer>::Adopt(new FailingServer(server_.get(), 5));
    host_->SetLimits({kClientTimeoutSeconds, 1});
    auto loop =
        thread::CreateRunnable([&] { ncomm::AcceptConnections(host_.get(), failing.get()); });
    auto acceptThread = thread::StartThread(loop.get(), data::MakeLiteral("accept"), 0);

    for (int i = 0; i < 2; ++i) {
        auto pipe = TimedConnect();
        auto client = ncomm::ConnectClient(pipe.get());
        EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
        client->EndTransmission();
        char byte;
        EXPECT_EQ(pipe->Read(&byte, 1), 0);
    }
    EXPECT_EQ(failing->FailuresLeft(), 0);

    // Closing ends the loop, also while it waits at the bound for a free slot.
    auto held = TimedConnect();
    auto client = ncomm::ConnectClient(held.get());
    failing->Close();
    EXPECT_EQ(acceptThread->JoinFor(kClientTimeoutSeconds), 0u);
}

} // namespace
} // namespace nkfoundation::testing

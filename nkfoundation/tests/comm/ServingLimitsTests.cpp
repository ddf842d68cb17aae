// The request host's defences against peers that hold it: the handshake time-out, the bound on
// connections served at once, and an accept loop that outlives failed accepts.
#include "PipeFixture.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/AcceptLoop.h"
#include "nkfoundation/ncomm/NCClient.h"
#include "nkfoundation/ncomm/NCHost.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/util/LineRateLimit.h"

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

// A reply far larger than the buffers of a local socket.
constexpr int32_t kLargeReplyBytes = 8 << 20;

// Answers each request with its arguments; "slow" takes a while first, and "large" adds
// kLargeReplyBytes of data. Counts the errors that it is told of.
class EchoDelegate final : public ncomm::INCHost::IDelegate {
public:
    void HandleRequest(ncomm::INCHost::IRequest* request) override {
        if (request->Name()->Equals(data::MakeLiteral("slow"))) {
            std::this_thread::sleep_for(600ms);
        }
        if (request->Name()->Equals(data::MakeLiteral("large"))) {
            const std::vector<uint8_t> bytes(kLargeReplyBytes, 'x');
            request->Result()->Put(data::MakeLiteral("data"),
                                   AutoRelease(data::CreateData(bytes.data(), kLargeReplyBytes)));
        }
        request->Result()->Put(data::MakeLiteral("args"), request->Args());
    }
    void OnError(const base::INKException& exception) override {
        ++errors;
        IDelegate::OnError(exception);
    }

    std::atomic<int32_t> errors{0};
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
    void Serve(const ncomm::ServingLimits& limits) {
        host_->SetLimits(limits);
        acceptThread_ = Ref<thread::Thread>::RetainOf(host_->HandleServer(server_.get()));
    }
    void Serve(double handshakeTimeoutSeconds, int32_t maxServedConnections) {
        ncomm::ServingLimits limits;
        limits.handshakeTimeoutSeconds = handshakeTimeoutSeconds;
        limits.maxServedConnections = maxServedConnections;
        Serve(limits);
    }
    // Starts accepting with short time-outs for a request and a reply.
    void ServeWithShortTransfers() {
        ncomm::ServingLimits limits;
        limits.requestTimeoutSeconds = 0.2;
        limits.replyTimeoutSeconds = 0.2;
        Serve(limits);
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
    ncomm::ServingLimits limits;
    limits.handshakeTimeoutSeconds = 0.2;
    limits.requestTimeoutSeconds = 0.2;
    limits.replyTimeoutSeconds = 0.2;
    Serve(limits);
    auto pipe = TimedConnect();
    auto client = ncomm::ConnectClient(pipe.get());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(ServingLimitsTest, AHalfSentRequestEndsItsConnectionAfterTheRequestTimeOut) {
    ServeWithShortTransfers();
    auto stalledPipe = TimedConnect();
    auto stalled = ncomm::ConnectClient(stalledPipe.get());
    // Only the first bytes of a request's name come: its type, a count of 100 and "ech".
    const uint8_t nameStart[] = {0, 0, 0, 4, 0, 0, 0, 100, 'e', 'c', 'h'};
    stalledPipe->Write(nameStart, sizeof nameStart);

    auto otherPipe = TimedConnect();
    auto other = ncomm::ConnectClient(otherPipe.get());
    EXPECT_EQ(other->Call(data::MakeLiteral("echo"), Args()).status, 0);
    char byte;
    EXPECT_EQ(stalledPipe->Read(&byte, 1), 0) << "the host closed the connection";
    EXPECT_EQ(other->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(ServingLimitsTest, AReplyThePeerDoesNotTakeEndsItsConnectionAfterTheReplyTimeOut) {
    ServeWithShortTransfers();
    auto pipe = TimedConnect();
    auto client = ncomm::ConnectClient(pipe.get());
    // The client asks for a large reply and reads nothing until the host has let go of the
    // connection (or the client's own time-out has passed).
    INKType* request[] = {data::MakeLiteral("large"), Args()};
    client->SendRaw(data::MakeList(2, request));
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (host_->ActiveWorkers() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(host_->ActiveWorkers(), 0);

    int64_t received = 0;
    std::vector<uint8_t> buffer(1 << 16);
    for (int32_t n; (n = pipe->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0;) {
        received += n;
    }
    EXPECT_LT(received, kLargeReplyBytes) << "the reply was cut off and the connection closed";
}

TEST_F(ServingLimitsTest, ACommandRunsAsLongAsItNeedsWhateverTheTimeOuts) {
    ServeWithShortTransfers();
    auto pipe = TimedConnect();
    auto client = ncomm::ConnectClient(pipe.get());
    EXPECT_EQ(client->Call(data::MakeLiteral("slow"), Args()).status, 0);
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(ServingLimitsTest, ConnectionsLostInTheHandshakeAreReportedWithinTheLineBudget) {
    Serve(kClientTimeoutSeconds, 8);
    constexpr int kPeers = util::LineRateLimit::kLinesPerWindow + 3;
    for (int i = 0; i < kPeers; ++i) {
        auto pipe = TimedConnect();
        const uint8_t badTag[8] = {'X', 'K', 'N', 'C', 0, 0, 1, 0x2C};
        pipe->Write(badTag, sizeof badTag);
        EXPECT_TRUE(ClosedByHost(pipe.get()));
    }
    while (host_->ActiveWorkers() > 0) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(delegate_->errors, util::LineRateLimit::kLinesPerWindow);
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

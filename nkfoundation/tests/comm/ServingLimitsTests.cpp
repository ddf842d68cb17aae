// The request host's defences against peers that hold it: the handshake time-out, the bound on
// connections served at once, and an accept loop that outlives failed accepts.
#include "PipeFixture.h"
#include "nkfoundation/data/Data.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/DecodedSize.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/AcceptLoop.h"
#include "nkfoundation/ncomm/NCClient.h"
#include "nkfoundation/ncomm/NCHost.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/thread/Runnable.h"
#include "nkfoundation/thread/Thread.h"
#include "nkfoundation/util/LineRateLimit.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nkfoundation::testing {
namespace {

using namespace std::chrono_literals;

// Every client of these tests gives up after this long, so a fault fails instead of hanging.
constexpr double kClientTimeoutSeconds = 10;

// A reply far larger than the buffers of a local socket.
constexpr int32_t kLargeReplyBytes = 8 << 20;
// The short time-outs of the limit tests: long enough that a sanitizer build on a busy machine
// still finishes a handshake or request within them.
constexpr double kShortLimitSeconds = 0.5;
constexpr std::chrono::milliseconds kShortLimit(500);

// Answers each request with its arguments; "slow" takes a while first, and "large" adds
// kLargeReplyBytes of data. Counts the errors that it is told of.
class EchoDelegate final : public ncomm::INCHost::IDelegate {
public:
    void HandleRequest(ncomm::INCHost::IRequest* request) override {
        if (request->Name()->Equals(data::MakeLiteral("slow"))) {
            std::this_thread::sleep_for(3 * kShortLimit);
        }
        if (request->Name()->Equals(data::MakeLiteral("large"))) {
            const std::vector<uint8_t> bytes(kLargeReplyBytes, 'x');
            request->Result()->Put(data::MakeLiteral("data"),
                                   AutoRelease(data::CreateData(bytes.data(), kLargeReplyBytes)));
        }
        request->Result()->Put(data::MakeLiteral("args"), request->Args());
    }
    void OnError(const base::INKException& exception) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            errorTexts.push_back(exception.Message() != nullptr ? exception.Message()->UTF8String()
                                                                : "<null>");
        }
        ++errors;
        IDelegate::OnError(exception);
    }

    std::vector<std::string> ErrorTexts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errorTexts;
    }

    std::atomic<int32_t> errors{0};

private:
    std::mutex mutex_;
    std::vector<std::string> errorTexts;
};

void AppendWords(std::vector<uint8_t>& bytes, std::initializer_list<uint32_t> words) {
    for (uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
}

// The request ["echo", {"x": [{}, {}, ...]}] with maps empty maps, as the wire carries it.
std::vector<uint8_t> EmptyMapsRequest(uint32_t maps) {
    std::vector<uint8_t> bytes;
    AppendWords(bytes, {6, 2, 4, 4, 0x6563686F, 7, 1, 4, 1, 0x78000000, 6, maps});
    for (uint32_t i = 0; i < maps; ++i) {
        AppendWords(bytes, {7, 0});
    }
    return bytes;
}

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

// The handshake of a client (the stream tag and an empty map) followed by a refused request: a
// request list of one integer.
constexpr uint8_t kHandshakeThenBadRequest[] = {'N', 'K', 'N', 'C', 0, 0, 1, 0x2C, 0, 0, 0,
                                                7,   0,   0,   0,   0, 0, 0, 0,    6, 0, 0,
                                                0,   1,   0,   0,   0, 1, 0, 0,    0, 5};

// In a child process running as user: sends refused requests to the socket at address, in
// rounds of a burst of connections at once followed by connections one at a time, until the
// stop descriptor is closed; tells started once the first round is through. Answers the
// child's exit code: 0 when the flood ran. Only system calls, as fits a forked child.
int FloodWithRefusals(const sockaddr_un& address, uid_t user, int stop, int started) {
    constexpr int kBurst = 16;
    constexpr int kOneAtATime = 8;
    constexpr int kMaxRounds = 500;
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
        return 2;
    }
    const auto refuse = [&](int socket) {
        const timeval patience{static_cast<time_t>(kClientTimeoutSeconds), 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        (void)::send(socket, kHandshakeThenBadRequest, sizeof kHandshakeThenBadRequest,
                     MSG_NOSIGNAL);
    };
    // Reads what the host sends until it closes the connection.
    const auto awaitEnd = [](int socket) {
        uint8_t bytes[256];
        ssize_t n;
        while ((n = ::read(socket, bytes, sizeof bytes)) > 0) {
        }
        ::close(socket);
        return n == 0;
    };
    const auto connectOne = [&]() {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(socket);
            return -1;
        }
        return socket;
    };
    for (int round = 0; round < kMaxRounds; ++round) {
        int burst[kBurst];
        for (int& socket : burst) {
            if ((socket = connectOne()) < 0) {
                return 3;
            }
            refuse(socket);
        }
        for (int socket : burst) {
            if (!awaitEnd(socket)) {
                return 4;
            }
        }
        // One at a time, each after the host has let go of the last: the user then holds no
        // connection at all between them.
        for (int i = 0; i < kOneAtATime; ++i) {
            const int socket = connectOne();
            if (socket < 0) {
                return 3;
            }
            refuse(socket);
            if (!awaitEnd(socket)) {
                return 4;
            }
            ::usleep(20000);
        }
        if (round == 0) {
            (void)::write(started, "s", 1);
        }
        pollfd stopped{stop, POLLIN, 0};
        if (::poll(&stopped, 1, 0) > 0) {
            return 0;
        }
    }
    return 0;
}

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
        limits.requestTimeoutSeconds = kShortLimitSeconds;
        limits.replyTimeoutSeconds = kShortLimitSeconds;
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
    limits.handshakeTimeoutSeconds = kShortLimitSeconds;
    limits.requestTimeoutSeconds = kShortLimitSeconds;
    limits.replyTimeoutSeconds = kShortLimitSeconds;
    Serve(limits);
    auto pipe = TimedConnect();
    auto client = ncomm::ConnectClient(pipe.get());
    std::this_thread::sleep_for(2 * kShortLimit);
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
    std::this_thread::sleep_for(2 * kShortLimit);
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

TEST_F(ServingLimitsTest, EveryErrorThatEndsAConnectionIsReportedWithinTheLineBudget) {
    ncomm::ServingLimits limits;
    limits.memoryBudgetPerUser = 1 << 20;
    Serve(limits);
    // Refusals of both kinds, one after the other: a request list of one integer, and a
    // request larger than the whole budget.
    std::vector<uint8_t> badRequest;
    AppendWords(badRequest, {6, 1, 1, 5});
    const std::vector<uint8_t> largeRequest = EmptyMapsRequest(20000);
    constexpr int kRefusals = 60;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRefusals; ++i) {
        const std::vector<uint8_t>& request = i % 2 == 0 ? badRequest : largeRequest;
        auto pipe = TimedConnect();
        auto client = ncomm::ConnectClient(pipe.get());
        try {
            pipe->Write(request.data(), static_cast<int32_t>(request.size()));
        } catch (const base::INKException&) {
            // The host may close the connection before the whole request is through.
        }
        char byte;
        EXPECT_EQ(pipe->Read(&byte, 1), 0) << i;
    }
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (host_->ActiveWorkers() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    // On a slow machine (a sanitizer build beside other work) the refusals may outlast one
    // window of the line budget, and each window admits lines of its own.
    const auto windows =
        1 + (std::chrono::steady_clock::now() - started) / util::LineRateLimit::kWindow;
    const std::vector<std::string> reported = delegate_->ErrorTexts();
    ASSERT_GE(reported.size(), static_cast<std::size_t>(util::LineRateLimit::kLinesPerWindow));
    ASSERT_LE(reported.size(),
              static_cast<std::size_t>(windows * util::LineRateLimit::kLinesPerWindow));
    EXPECT_EQ(reported[0].rfind("NKNative bad request: ", 0), 0u) << reported[0];
    EXPECT_EQ(reported[1].rfind("NKNative value too large (", 0), 0u) << reported[1];
}

TEST_F(ServingLimitsTest, OneUsersRequestsShareOneMemoryBudgetAcrossItsConnections) {
    ncomm::ServingLimits limits;
    limits.memoryBudgetPerUser = 4 << 20;
    Serve(limits);
    // A request of empty maps that charges about 60 % of the budget: one fits, two do not.
    const uint64_t perMap = io::decoded::Map(0, 0) + 8;
    const auto maps = static_cast<uint32_t>(limits.memoryBudgetPerUser * 6 / 10 / perMap);
    const std::vector<uint8_t> request = EmptyMapsRequest(maps);
    data::MutableList* emptyMaps = data::MakeMutableList(0);
    for (uint32_t i = 0; i < maps; ++i) {
        emptyMaps->Add(data::MakeMutableMap(0));
    }
    data::INKMap* args = data::MakeMapOf(data::MakeLiteral("x"), emptyMaps);

    // One connection sends all of its request but the last map, and stalls once the host has
    // read (and charged) all it sent.
    auto stalledPipe = TimedConnect();
    auto stalled = ncomm::ConnectClient(stalledPipe.get());
    stalledPipe->Write(request.data(), static_cast<int32_t>(request.size() - 8));
    const uid_t user = ::geteuid();
    const uint64_t stalledCharge = io::decoded::List(maps) + (maps - 1) * perMap;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (host_->MemoryHeldBy(user) < stalledCharge && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(host_->MemoryHeldBy(user), stalledCharge);

    // Another connection of the same user is refused the same request, and its connection ends.
    {
        auto refusedPipe = TimedConnect();
        auto refused = ncomm::ConnectClient(refusedPipe.get());
        EXPECT_THROW(refused->Call(data::MakeLiteral("echo"), args), base::INKException);
    }

    // Once the stalled connection is gone, its charge is given back and the request is served.
    stalledPipe->Close();
    while (host_->ActiveWorkers() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(host_->MemoryHeldBy(user), 0u);
    auto admittedPipe = TimedConnect();
    auto admitted = ncomm::ConnectClient(admittedPipe.get());
    EXPECT_EQ(admitted->Call(data::MakeLiteral("echo"), args).status, 0);
    EXPECT_EQ(admitted->Call(data::MakeLiteral("echo"), args).status, 0) << "charges given back";
    // The refusal is reported (beside the stalled peer's end of the stream).
    const std::vector<std::string> reported = delegate_->ErrorTexts();
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                            [](const std::string& text) {
                                return text.rfind("NKNative value too large (", 0) == 0;
                            }),
              1);
}

TEST_F(ServingLimitsTest, EachPeerUserHasABudgetOfItsOwn) {
    const std::shared_ptr<io::MemoryBudget> client = host_->WorkerCreated(uid_t{65534});
    const std::shared_ptr<io::MemoryBudget> sameClient = host_->WorkerCreated(uid_t{65534});
    const std::shared_ptr<io::MemoryBudget> root = host_->WorkerCreated(uid_t{0});
    const std::shared_ptr<io::MemoryBudget> unknown = host_->WorkerCreated(std::nullopt);
    EXPECT_EQ(client, sameClient);
    EXPECT_NE(client, root);
    EXPECT_NE(client, unknown);
    EXPECT_NE(root, unknown);

    // The client user spends its whole budget; root's stays whole.
    EXPECT_TRUE(client->TryTake(ncomm::kMemoryBudgetPerUser));
    EXPECT_FALSE(sameClient->TryTake(1));
    EXPECT_EQ(host_->MemoryHeldBy(uid_t{0}), 0u);
    EXPECT_TRUE(root->TryTake(ncomm::kMemoryBudgetPerUser));
    client->Give(ncomm::kMemoryBudgetPerUser);
    root->Give(ncomm::kMemoryBudgetPerUser);
    for (std::optional<uid_t> user : {std::optional<uid_t>{65534}, std::optional<uid_t>{65534},
                                      std::optional<uid_t>{0}, std::optional<uid_t>{}}) {
        host_->WorkerDestroyed(user);
    }
    EXPECT_EQ(host_->ActiveWorkers(), 0);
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

// As root, a client really running as another user floods the host with refused requests, from
// many connections at once and from one connection at a time, while root's own connections now
// and then fail and its requests are served.
TEST_F(ServingLimitsTest, OneUsersFloodOfRefusalsNeverHidesRootsOwnErrors) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to connect as another user beside root";
    }
    constexpr uid_t kClientUser = 65534;
    constexpr int32_t kLines = util::LineRateLimit::kLinesPerWindow;
    ::chmod(folder_.c_str(), 0755);
    data::INKString* name = data::MakeLiteral("com.orvex.test.users");
    auto server =
        io::CreatePipeServer(name, folder_, platform::PeerPolicy::rootAndUser(kClientUser));
    auto accepting = Ref<thread::Thread>::RetainOf(host_->HandleServer(server.get()));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (folder_ + "/com.orvex.test.users.socket").copy(address.sun_path, sizeof address.sun_path - 1);

    int stop[2];
    int started[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(started), 0);
    const auto floodStarted = std::chrono::steady_clock::now();
    const pid_t flooder = ::fork();
    if (flooder == 0) {
        ::close(stop[1]);
        ::close(started[0]);
        ::_exit(FloodWithRefusals(address, kClientUser, stop[0], started[1]));
    }
    ::close(stop[0]);
    ::close(started[1]);
    char byte;
    const bool floodRuns = ::read(started[0], &byte, 1) == 1;
    ::close(started[0]);

    // Root's faults, spaced out over the flood, each followed by a request that is served.
    for (int32_t i = 0; floodRuns && i < kLines; ++i) {
        base::AutoReleaseScope pool;
        {
            auto pipe = io::ConnectPipe(name, folder_, OwnUser());
            pipe->SetTimeout(kClientTimeoutSeconds);
            const uint8_t badTag[8] = {'X', 'K', 'N', 'C', 0, 0, 1, 0x2C};
            pipe->Write(badTag, sizeof badTag);
            EXPECT_TRUE(ClosedByHost(pipe.get()));
        }
        auto pipe = io::ConnectPipe(name, folder_, OwnUser());
        pipe->SetTimeout(kClientTimeoutSeconds);
        EXPECT_EQ(ncomm::ConnectClient(pipe.get())->Call(data::MakeLiteral("echo"), Args()).status,
                  0);
        std::this_thread::sleep_for(200ms);
    }
    ::close(stop[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(flooder, &status, 0), flooder);
    server->Close();
    EXPECT_EQ(accepting->JoinFor(kClientTimeoutSeconds), 0u);
    ASSERT_TRUE(floodRuns);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (host_->ActiveWorkers() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
    }

    const std::vector<std::string> reported = delegate_->ErrorTexts();
    const auto reportedStartingWith = [&](const std::string& start) {
        return std::count_if(reported.begin(), reported.end(),
                             [&](const std::string& text) { return text.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(reportedStartingWith("Bad ncomm stream"), kLines) << "every one of root's";
    // The client user's refusals, from connections it held many at once or one at a time,
    // stay within its own budget (on a slow machine the flood may outlast one window).
    const auto windows =
        1 + (std::chrono::steady_clock::now() - floodStarted) / util::LineRateLimit::kWindow;
    EXPECT_GE(reportedStartingWith("NKNative bad request: "), kLines);
    EXPECT_LE(reportedStartingWith("NKNative bad request: "), windows * kLines);
}

} // namespace
} // namespace nkfoundation::testing

// Starts the built KitroService and kitro-service-client the way an administrator or a
// misbehaving peer would: with too few descriptors, with more clients than it serves at once,
// with a lock or settings file it may not use, with peers it refuses, with arguments that are
// not text. The service keeps serving, or refuses to start with a line that says why.
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>
#include <nkfoundation/ncomm/ServingLimits.h>
#include <platform/ProcessSpawn.h>

#include "ServiceTestWorld.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace nkfoundation;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";
// Every client of these tests gives up after this long, so a deaf service fails the test
// instead of hanging it.
constexpr double kClientTimeoutSeconds = 30;

// Whether the programs were built with the sanitizers, whose own checks open descriptors (a
// pipe to probe memory) and so fail when the process has none left.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string BinaryPath(const std::string& name) {
    const char* bin = std::getenv("KITRO_BIN_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/" + name;
}

class ServiceResilienceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitro-service-resilience-XXXXXX";
        root_ = ::mkdtemp(pattern);
        socketFolder_ = root_ / "sock";
        settings_ = root_ / "kitro.properties";
        WriteSettings("");
        ::setenv("KITRO_SETTINGS", settings_.c_str(), 1);
    }

    void TearDown() override { kitro_service_tests::EndServiceAndRemoveWorld(pid_, root_); }

    // The settings file: the private socket folder, then more lines.
    void WriteSettings(const std::string& moreLines) {
        std::ofstream(settings_) << "kitroservice.socketDirectory = " << socketFolder_.string()
                                 << "\n"
                                 << moreLines;
        fs::permissions(settings_, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    }

    // Starts a program with its standard output and error going to files under root_.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments) {
        const int savedOut = ::dup(STDOUT_FILENO);
        const int savedErr = ::dup(STDERR_FILENO);
        const int out = ::open((root_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open((root_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        pid_t pid = 0;
        const std::error_code error = platform::spawnProcess(program, arguments, {}, pid);
        ::dup2(savedOut, STDOUT_FILENO);
        ::dup2(savedErr, STDERR_FILENO);
        for (int descriptor : {savedOut, savedErr, out, err}) {
            ::close(descriptor);
        }
        EXPECT_FALSE(error) << error.message();
        return pid;
    }

    // Runs a program to its end; answers how it ended.
    platform::ProcessExit Run(const std::string& program,
                              const std::vector<std::string>& arguments = {}) {
        const pid_t pid = Spawn(program, arguments);
        platform::ProcessExit exit;
        EXPECT_FALSE(platform::waitForProcessExit(pid, 10000ms, exit));
        return exit;
    }

    // Starts the service and waits until its pipe is there.
    void StartService() {
        pid_ = Spawn(BinaryPath("KitroService"), {});
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (fs::exists(socketFolder_ / (std::string(kPipeName) + ".socket"))) {
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the service's pipe did not appear: " << Stderr();
    }

    Ref<io::WinNamedPipe> ConnectPipe() {
        Ref<io::WinNamedPipe> pipe =
            io::ConnectPipe(data::MakeLiteral(kPipeName), socketFolder_.string(),
                            platform::PeerPolicy({::geteuid()}));
        pipe->SetTimeout(kClientTimeoutSeconds);
        return pipe;
    }

    // Whether the service answers "Exist" of the root folder with true over a new connection.
    bool Answers() {
        base::AutoReleaseScope pool;
        auto pipe = ConnectPipe();
        auto client = ncomm::ConnectClient(pipe.get());
        const ncomm::NCReply reply =
            client->Call(data::MakeLiteral("Exist"),
                         data::MakeMapOf(data::MakeLiteral("srcPath"), data::MakeLiteral("/")));
        client->EndTransmission();
        return reply.status == 0 &&
               reply.result->Get(data::MakeLiteral("results"))->Equals(data::True());
    }

    std::string Stdout() const { return ReadAll(root_ / "stdout"); }
    std::string Stderr() const { return ReadAll(root_ / "stderr"); }

    // Waits at most 10 seconds until the service's standard error holds part count times.
    bool WaitForStderr(const std::string& part, std::size_t count = 1) const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (CountOf(Stderr(), part) >= count) {
                return true;
            }
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

    base::AutoReleaseScope pool_;
    fs::path root_;
    fs::path socketFolder_;
    fs::path settings_;
    pid_t pid_ = 0;
};

TEST_F(ServiceResilienceTest, RunningOutOfDescriptorsDoesNotStopTheServiceFromAccepting) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers cannot run out of descriptors themselves";
    }
    StartService();
    // Room for three more descriptors, then more clients than that.
    const auto open = static_cast<rlim_t>(std::distance(
        fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"), fs::directory_iterator()));
    rlimit limit{};
    ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = open + 3;
    ASSERT_EQ(::prlimit(pid_, RLIMIT_NOFILE, &limit, nullptr), 0);
    std::vector<Ref<io::WinNamedPipe>> held;
    for (int i = 0; i < 12; ++i) {
        held.push_back(ConnectPipe());
    }
    ASSERT_TRUE(WaitForStderr("Too many open files")) << Stderr();
    // While the shortage lasts, the failing accepts are retried without a line each.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(CountOf(Stderr(), "Too many open files"), 1u) << Stderr();

    held.clear();
    EXPECT_TRUE(Answers());
}

TEST_F(ServiceResilienceTest, ThreeHundredClientsAtOnceAreAllAnswered) {
    StartService();
    // Root may hold more connections than the service serves at once; an ordinary user only
    // its share of them.
    const int kClients = ::geteuid() == 0 ? 300 : ncomm::kMaxConnectionsPerUser;
    std::mutex mutex;
    std::condition_variable allConnected;
    int ready = 0;
    int connected = 0;
    int answered = 0;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            base::AutoReleaseScope pool;
            {
                // Every thread exists before the first connects: starting them is slow under a
                // sanitizer, and the service's handshake time runs from each connection on.
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                allConnected.notify_all();
                allConnected.wait(lock, [&] { return ready == kClients; });
            }
            try {
                auto pipe = ConnectPipe();
                {
                    // Every client is connected before any speaks, so the service holds more
                    // connections than it serves at once.
                    std::unique_lock<std::mutex> lock(mutex);
                    ++connected;
                    allConnected.notify_all();
                    allConnected.wait(lock, [&] { return connected == kClients; });
                }
                auto client = ncomm::ConnectClient(pipe.get());
                const ncomm::NCReply reply = client->Call(
                    data::MakeLiteral("Exist"),
                    data::MakeMapOf(data::MakeLiteral("srcPath"), data::MakeLiteral("/")));
                client->EndTransmission();
                const std::lock_guard<std::mutex> lock(mutex);
                answered += reply.status == 0 ? 1 : 0;
            } catch (const base::INKException& exception) {
                ADD_FAILURE() << exception.Message()->UTF8String();
                const std::lock_guard<std::mutex> lock(mutex);
                connected = kClients; // let the others go on
                allConnected.notify_all();
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(answered, kClients);
}

TEST_F(ServiceResilienceTest, ALockFileThatCannotBeTakenEndsTheServiceWithCode1AndTheReason) {
    const fs::path lockName = "ESCALATEDPRIVILEGEFILEOPERATIONDAEMON.lock";
    const struct {
        fs::path socketFolder;
        std::string error;
    } cases[] = {
        {root_ / "file" / "sock", "Not a directory"},
        {root_ / "sock", "Is a directory"},
    };
    std::ofstream(root_ / "file") << "";
    fs::create_directories(root_ / "sock" / lockName);
    for (const auto& c : cases) {
        socketFolder_ = c.socketFolder;
        WriteSettings("");
        const platform::ProcessExit exit = Run(BinaryPath("KitroService"));
        EXPECT_EQ(exit.signal, 0);
        EXPECT_EQ(exit.exitCode, 1) << Stdout();
        EXPECT_EQ(Stdout(), "");
        EXPECT_EQ(Stderr(), "KitroService: cannot lock " + (c.socketFolder / lockName).string() +
                                ": " + c.error + "\n");
    }
}

TEST_F(ServiceResilienceTest, ASettingsFileOthersMayWriteStopsTheServiceBeforeItServes) {
    WriteSettings("kitroservice.allowedRoots = " + root_.string() + "\n");
    fs::permissions(settings_, fs::perms::others_write, fs::perm_options::add);
    const platform::ProcessExit exit = Run(BinaryPath("KitroService"));
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.exitCode, 1);
    EXPECT_EQ(Stderr(), "KitroService: settings file " + settings_.string() +
                            " is writable by others (mode 0646); refusing to start\n");
    EXPECT_FALSE(fs::exists(socketFolder_ / (std::string(kPipeName) + ".socket")));
}

TEST_F(ServiceResilienceTest, EachRefusedPeerLeavesALineUntilTheRateLimitHolds) {
    // Only root is admitted; the peer is this user, or nobody (65534) when the test runs as root.
    WriteSettings("kitroservice.clientUser = 0\n");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    StartService();
    const bool asRoot = ::geteuid() == 0;
    const uid_t peerUser = asRoot ? 65534 : ::geteuid();
    const std::string socketPath = (socketFolder_ / (std::string(kPipeName) + ".socket")).string();

    constexpr int kAttempts = 7;
    const pid_t peer = ::fork();
    if (peer == 0) {
        if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        // Each connection is ended by the service without a byte.
        for (int i = 0; i < kAttempts; ++i) {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
            char byte;
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::read(socket, &byte, 1) != 0) {
                ::_exit(1);
            }
            ::close(socket);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string line = "Refused a connection from uid " + std::to_string(peerUser) +
                             ", pid " + std::to_string(peer) + "\r\n";
    EXPECT_TRUE(WaitForStderr(line, 5)) << Stderr();
    ::kill(pid_, SIGTERM);
    platform::ProcessExit exit;
    EXPECT_FALSE(platform::waitForProcessExit(pid_, 10000ms, exit));
    pid_ = 0;
    EXPECT_EQ(CountOf(Stderr(), "Refused a connection"), 5u) << Stderr();
}

TEST_F(ServiceResilienceTest, AClientUserHoldingMoreQuietConnectionsThanTheBoundLeavesRootAWayIn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to connect as root beside another client user";
    }
    constexpr uid_t kClientUser = 65534;
    WriteSettings("kitroservice.clientUser = " + std::to_string(kClientUser) + "\n");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    StartService();
    const std::string socketPath = (socketFolder_ / (std::string(kPipeName) + ".socket")).string();

    // The client user opens more connections than the bound, completes the handshake on each
    // and then stays quiet; it tells how many the service kept and waits to be let go.
    constexpr int kAttempts = ncomm::kMaxServedConnections + 8;
    int counts[2];
    int release[2];
    ASSERT_EQ(::pipe(counts), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t peer = ::fork();
    if (peer == 0) {
        ::close(counts[0]);
        ::close(release[1]);
        if (::setgid(kClientUser) != 0 || ::setuid(kClientUser) != 0) {
            ::_exit(2);
        }
        const uint8_t handshake[16] = {'N', 'K', 'N', 'C', 0, 0, 1, 0x2C, 0, 0, 0, 7, 0, 0, 0, 0};
        int kept = 0;
        for (int i = 0; i < kAttempts; ++i) {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::_exit(1);
            }
            // A connection the service kept starts with its tag; one beyond the share ends
            // (and may have ended before the handshake is sent). One the service never takes
            // counts as not kept once the client's time-out has passed.
            const timeval timeout{static_cast<time_t>(kClientTimeoutSeconds), 0};
            ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            (void)::send(socket, handshake, sizeof handshake, MSG_NOSIGNAL);
            uint8_t tag[8];
            kept += ::read(socket, tag, sizeof tag) > 0 ? 1 : 0;
        }
        char done;
        if (::write(counts[1], &kept, sizeof kept) != sizeof kept || ::read(release[0], &done, 1)) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(counts[1]);
    ::close(release[0]);
    int kept = 0;
    ASSERT_EQ(::read(counts[0], &kept, sizeof kept), static_cast<ssize_t>(sizeof kept));
    EXPECT_EQ(kept, ncomm::kMaxConnectionsPerUser);

    // Root is answered at once: its client gives up after one second.
    {
        base::AutoReleaseScope pool;
        auto pipe = ConnectPipe();
        pipe->SetTimeout(1);
        auto client = ncomm::ConnectClient(pipe.get());
        EXPECT_EQ(client->Call(data::MakeLiteral("TestConnection"), data::MakeMutableMap(0)).status,
                  0);
    }
    EXPECT_TRUE(WaitForStderr("Refused a connection from uid " + std::to_string(kClientUser)))
        << Stderr();

    ::close(release[1]);
    ::close(counts[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ServiceResilienceTest, AHalfSentRequestIsClosedAfterItsTimeOutWhileOthersAreServed) {
    StartService();
    auto halfPipe = ConnectPipe();
    auto half = ncomm::ConnectClient(halfPipe.get());
    // A request list of two elements whose elements never come.
    const uint8_t start[] = {0, 0, 0, 6, 0, 0, 0, 2};
    halfPipe->Write(start, sizeof start);
    EXPECT_TRUE(Answers());

    // The service ends the connection after the request time-out, well within the client's.
    char byte;
    EXPECT_EQ(halfPipe->Read(&byte, 1), 0);
    EXPECT_TRUE(WaitForStderr("Pipe operation timed out")) << Stderr();
    EXPECT_TRUE(Answers());
}

TEST_F(ServiceResilienceTest, PeersLostInTheHandshakeLeaveTracesOnlyWithinTheLineBudget) {
    StartService();
    constexpr int kPeers = 12;
    for (int i = 0; i < kPeers; ++i) {
        base::AutoReleaseScope pool;
        auto pipe = ConnectPipe();
        const uint8_t badTag[8] = {'N', 'K', 'N', 'X', 0, 0, 1, 0x2C};
        pipe->Write(badTag, sizeof badTag);
        char bytes[64];
        while (pipe->Read(bytes, sizeof bytes) > 0) {
        }
    }
    ASSERT_TRUE(WaitForStderr("Bad ncomm stream", 5)) << Stderr();
    ::kill(pid_, SIGTERM);
    platform::ProcessExit exit;
    EXPECT_FALSE(platform::waitForProcessExit(pid_, 10000ms, exit));
    pid_ = 0;
    EXPECT_EQ(CountOf(Stderr(), "NComm error in thread"), 5u) << Stderr();
}

TEST_F(ServiceResilienceTest, RefusedRequestsLeaveTracesOnlyWithinTheLineBudget) {
    StartService();
    // Refusals of both kinds, one after the other: a request list of one integer, and a list
    // of more elements than a value may hold.
    const uint8_t badRequest[] = {0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5};
    const uint8_t tooLarge[] = {0, 0, 0, 6, 0, 0x10, 0, 1};
    const auto refuse = [&](int i) {
        base::AutoReleaseScope pool;
        auto pipe = ConnectPipe();
        auto client = ncomm::ConnectClient(pipe.get());
        if (i % 2 == 0) {
            pipe->Write(badRequest, sizeof badRequest);
        } else {
            pipe->Write(tooLarge, sizeof tooLarge);
        }
        char byte;
        EXPECT_EQ(pipe->Read(&byte, 1), 0) << i;
    };
    const auto firstRefusal = std::chrono::steady_clock::now();
    constexpr int kRefusals = 60;
    for (int i = 0; i < kRefusals; ++i) {
        refuse(i);
    }
    if (std::chrono::steady_clock::now() - firstRefusal > 9s) {
        GTEST_SKIP() << "the refusals outlasted one window of the line budget on this machine";
    }
    ASSERT_TRUE(WaitForStderr("NKNative value too large", 2)) << Stderr();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(CountOf(Stderr(), "NComm error in thread"), 5u) << Stderr();
    EXPECT_EQ(CountOf(Stderr(), "NKNative bad request"), 3u) << Stderr();

    // Once the budget's window has passed, a line counts those passed over and names their
    // user, with no further refusal; the next refusal is traced again.
    std::this_thread::sleep_until(firstRefusal + 10500ms);
    EXPECT_TRUE(WaitForStderr("55 more connections from uid " + std::to_string(::geteuid()) +
                              " ended by an error (a failed handshake, a time-out, a bad or too "
                              "large request, a failed or cancelled reply) went unlogged"))
        << Stderr();
    refuse(0);
    EXPECT_TRUE(WaitForStderr("NComm error in thread", 6)) << Stderr();
}

TEST_F(ServiceResilienceTest, TheClientRefusesAnArgumentThatIsNotUtf8) {
    const std::string client = BinaryPath("kitro-service-client");
    // Bad bytes at the end, at the start, in the middle, and an encoded surrogate.
    for (const char* argument : {"srcPath=/tmp/a\xff\xfe", "\xc3srcPath=/tmp/a",
                                 "srcPath=/tmp/\xe2\x82/b", "srcPath=/tmp/\xed\xa0\x80"}) {
        const platform::ProcessExit exit =
            Run(client, {"--socket-dir", socketFolder_.string(), "Exist", argument});
        EXPECT_EQ(exit.signal, 0) << argument;
        EXPECT_EQ(exit.exitCode, 2) << argument;
        EXPECT_EQ(Stderr(), "kitro-service-client: argument 4 is not UTF-8 text\n") << argument;
    }
}

} // namespace

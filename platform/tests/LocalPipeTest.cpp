/*
 * Tests the local pipe client and server over Unix sockets in a private temporary folder. A server
 * listens under a name and accepts clients whose peer credentials its PeerPolicy admits; each
 * connected LocalPipe then reads and writes bytes under a timeout. The error codes of listen,
 * connect, accept, read and write are checked for refusals, timeouts, a departed peer, a name
 * already held and bad names or folders. Some cases fork child processes to hold the name from
 * another process or to connect as another user.
 */
#include "platform/LocalPipe.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::LocalPipe;
using platform::LocalPipeServer;
using platform::PeerPolicy;
using platform_test::ChildSignal;

namespace {

// The server binds this name as a .socket file inside the folder, as FolderAndNameAreChecked
// confirms.
constexpr const char* kPipeName = "com.orvex.kitro7_0.fileoperationserver";
constexpr auto kPatience = 10s;

// A user id that is certainly not the caller's.
uid_t someoneElse() {
    // Picks 4242, or 4243 when the caller is 4242, so the result never equals the caller's uid.
    return ::geteuid() == 4242 ? 4243 : 4242;
}

class LocalPipeTest : public ::testing::Test {
protected:
    PeerPolicy thisUser() const { return PeerPolicy({::geteuid()}); }

    // The server's folder inside a private temporary folder; the server creates it.
    std::string folder() const { return parent_.path() + "/pipes"; }

    // Connects a client; the server has not accepted yet, the client waits in its queue.
    LocalPipe connectClient() {
        LocalPipe client;
        client.setTimeout(kPatience);
        // Connecting succeeds before any accept because the listening socket queues the client; an
        // empty error code means success.
        EXPECT_FALSE(client.connect(folder(), kPipeName, thisUser()));
        return client;
    }

    std::string readAll(LocalPipe& pipe, size_t expected) {
        std::string text;
        char buffer[4096];
        while (text.size() < expected) {
            size_t count = 0;
            // Stops on an error or on a zero-byte read, which marks the end of the stream, so a
            // short result shows up as a mismatch instead of a hang.
            if (pipe.read(buffer, sizeof(buffer), count) || count == 0) {
                break;
            }
            text.append(buffer, count);
        }
        return text;
    }

    platform_test::TemporaryFolder parent_;
};

TEST_F(LocalPipeTest, ClientAndServerExchangeBytesAndSeeEachOther) {
    LocalPipeServer server;
    // listen returns an error code and an empty one means success, hence ASSERT_FALSE on each such
    // call.
    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    EXPECT_TRUE(server.isOpen());

    // A client that connects before the server calls accept is taken at once.
    LocalPipe client = connectClient();
    ASSERT_TRUE(client.isOpen());
    LocalPipe connection;
    ASSERT_FALSE(server.accept(connection));
    connection.setTimeout(kPatience);

    // Each end learns the other's pid and uid; both ends live in this process, so both report its
    // own ids.
    EXPECT_EQ(::getpid(), connection.peer().pid);
    EXPECT_EQ(::geteuid(), connection.peer().uid);
    EXPECT_EQ(::getpid(), client.peer().pid);
    EXPECT_EQ(::geteuid(), client.peer().uid);

    // The length is passed so that the zero byte and the text after it are kept; the pipe must
    // carry all 17 bytes unchanged.
    const std::string request = std::string("request\0with zero", 17);
    ASSERT_FALSE(client.write(request.data(), request.size()));
    EXPECT_EQ(request, readAll(connection, request.size()));

    // Larger than the socket buffers: the writer waits for the reader.
    const std::string reply(1024 * 1024, 'r');
    // The write runs on another thread so this thread can drain the client; on a single thread the
    // write would stall with nobody reading.
    auto writing = std::async(std::launch::async,
                              [&] { return connection.write(reply.data(), reply.size()); });
    EXPECT_EQ(reply, readAll(client, reply.size()));
    EXPECT_FALSE(writing.get());
}

TEST_F(LocalPipeTest, ServerRefusesClientsThePolicyDoesNotAdmitAndGoesOnWaiting) {
    LocalPipeServer server;
    // The policy admits only a uid other than ours, so our own client must be refused.
    ASSERT_FALSE(server.listen(folder(), kPipeName, PeerPolicy({someoneElse()})));
    auto accepting = std::async(std::launch::async, [&] {
        LocalPipe connection;
        return server.accept(connection);
    });

    LocalPipe refused = connectClient();
    size_t count = 1;
    char byte = 0;
    // A read with no error and zero bytes is end of stream: the server has closed the refused
    // connection.
    EXPECT_FALSE(refused.read(&byte, 1, count));
    EXPECT_EQ(0u, count) << "the refused client sees its connection end";

    // The refusal did not end the waiting accept; only closing does.
    EXPECT_EQ(std::future_status::timeout, accepting.wait_for(50ms));
    server.close();
    // close wakes the blocked accept, which then reports operation_canceled.
    EXPECT_EQ(std::errc::operation_canceled, accepting.get());
    EXPECT_FALSE(server.isOpen());
}

TEST_F(LocalPipeTest, ClientRefusesAServerThePolicyDoesNotAdmit) {
    LocalPipeServer server;
    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    LocalPipe client;
    EXPECT_EQ(std::errc::permission_denied,
              client.connect(folder(), kPipeName, PeerPolicy({someoneElse()})));
    EXPECT_FALSE(client.isOpen());
    // rootAndUser admits uid 0 and the given user, and refuses any other uid.
    EXPECT_TRUE(PeerPolicy::rootAndUser(someoneElse()).admits({1, 0, 0}));
    EXPECT_TRUE(PeerPolicy::rootAndUser(someoneElse()).admits({1, someoneElse(), 0}));
    EXPECT_FALSE(PeerPolicy::rootAndUser(someoneElse()).admits({1, someoneElse() + 1, 0}));
}

// As root, a client really running as another user: admitted when it is the interactive
// user, refused otherwise.
TEST_F(LocalPipeTest, ProcessOfAnotherUserIsAdmittedOnlyAsTheInteractiveUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    constexpr uid_t kNobody = 65534;
    constexpr int kUnreachable = 77;
    ::chmod(parent_.path().c_str(), 0755);
    // The first round names the child's user as the interactive user, the second names someone
    // else.
    for (const uid_t interactiveUser : {kNobody, someoneElse()}) {
        LocalPipeServer server;
        ASSERT_FALSE(server.listen(folder(), kPipeName, PeerPolicy::rootAndUser(interactiveUser)));
        auto accepting = std::async(std::launch::async, [&] {
            LocalPipe connection;
            const std::error_code error = server.accept(connection);
            const char greeting = 'g';
            // An admitted client is sent one byte so the child can tell acceptance from refusal.
            return error ? error : connection.write(&greeting, 1);
        });
        const pid_t child = platform_test::startChild([&] {
            // The group is dropped before the user, since after setuid the process could no longer
            // change its group.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
                return 1;
            }
            if (::access(folder().c_str(), X_OK) != 0) {
                return kUnreachable;
            }
            LocalPipe client;
            client.setTimeout(kPatience);
            if (client.connect(folder(), kPipeName, PeerPolicy::rootAndUser(kNobody))) {
                return 2;
            }
            char byte = 0;
            size_t count = 0;
            if (client.read(&byte, 1, count)) {
                return 3;
            }
            // A refused client reads end of stream with count 0 and so returns 20 instead of 10.
            return count == 1 && byte == 'g' ? 10 : 20;
        });
        const int outcome = platform_test::waitForChild(child);
        if (outcome == kUnreachable) {
            server.close();
            GTEST_SKIP() << "the temporary folder is out of reach for another user";
        }
        if (interactiveUser == kNobody) {
            EXPECT_EQ(10, outcome) << "admitted";
            EXPECT_FALSE(accepting.get());
        } else {
            EXPECT_EQ(20, outcome) << "refused";
            server.close();
            EXPECT_EQ(std::errc::operation_canceled, accepting.get());
        }
    }
}

TEST_F(LocalPipeTest, ReadAndWriteTimeOutAndCloseThePipe) {
    LocalPipeServer server;
    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    LocalPipe client = connectClient();
    LocalPipe connection;
    ASSERT_FALSE(server.accept(connection));

    // With 100 ms and nothing sent, the read fails with timed_out, reports no bytes and closes the
    // pipe, so a further read meets a bad descriptor.
    connection.setTimeout(100ms);
    EXPECT_EQ(100ms, connection.timeout());
    char buffer[16];
    size_t count = 99;
    EXPECT_EQ(std::errc::timed_out, connection.read(buffer, sizeof(buffer), count));
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(connection.isOpen());
    EXPECT_EQ(std::errc::bad_file_descriptor, connection.read(buffer, sizeof(buffer), count));

    // The client never reads: its buffers fill and the write gives up.
    const std::string flood(8 * 1024 * 1024, 'f');
    LocalPipe second = connectClient();
    ASSERT_FALSE(server.accept(connection));
    connection.setTimeout(100ms);
    // 8 MiB is far more than the socket buffers hold, so the write stalls and gives up after 100
    // ms.
    EXPECT_EQ(std::errc::timed_out, connection.write(flood.data(), flood.size()));
    EXPECT_FALSE(connection.isOpen());
}

TEST_F(LocalPipeTest, PeerThatHasGoneEndsReadsAndBreaksWrites) {
    LocalPipeServer server;
    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    LocalPipe client = connectClient();
    LocalPipe connection;
    ASSERT_FALSE(server.accept(connection));
    client.close();

    char buffer[4];
    size_t count = 99;
    // After the client closes, a read sees end of stream: no error and zero bytes.
    EXPECT_FALSE(connection.read(buffer, sizeof(buffer), count));
    EXPECT_EQ(0u, count);
    // No SIGPIPE: the test process would die of it.
    EXPECT_EQ(std::errc::broken_pipe, connection.write("late", 4));
}

TEST_F(LocalPipeTest, OneServerHoldsTheNameUntilItClosesOrDies) {
    LocalPipeServer first;
    ASSERT_FALSE(first.listen(folder(), kPipeName, thisUser()));
    LocalPipeServer second;
    // A second listener on a live name is refused with address_in_use.
    EXPECT_EQ(std::errc::address_in_use, second.listen(folder(), kPipeName, thisUser()));
    first.close();
    LocalPipe client;
    // After close nobody answers under the name, and connect gets connection_refused.
    EXPECT_EQ(std::errc::connection_refused, client.connect(folder(), kPipeName, thisUser()));

    ChildSignal ready;
    const pid_t child = platform_test::startChild([&] {
        LocalPipeServer crashing;
        if (crashing.listen(folder(), kPipeName, thisUser())) {
            return 1;
        }
        ready.post();
        ::pause();
        return 0;
    });
    // The child posts '1' once it listens; pause keeps it holding the name until it is killed.
    ASSERT_EQ('1', ready.wait());
    LocalPipeServer third;
    EXPECT_EQ(std::errc::address_in_use, third.listen(folder(), kPipeName, thisUser()));
    ::kill(child, SIGKILL);
    platform_test::waitForChild(child);
    EXPECT_EQ(std::errc::connection_refused, client.connect(folder(), kPipeName, thisUser()));
    // After SIGKILL the dead server's name can be listened on again, although that server never
    // closed.
    ASSERT_FALSE(third.listen(folder(), kPipeName, thisUser()));
    LocalPipe connected = connectClient();
    EXPECT_TRUE(connected.isOpen());
}

TEST_F(LocalPipeTest, CloseEndsAWaitingAcceptAndLaterAccepts) {
    LocalPipeServer server;
    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    auto accepting = std::async(std::launch::async, [&] {
        LocalPipe connection;
        return server.accept(connection);
    });
    EXPECT_EQ(std::future_status::timeout, accepting.wait_for(50ms));
    server.close();
    EXPECT_EQ(std::errc::operation_canceled, accepting.get());
    LocalPipe connection;
    // Calling close twice is harmless, and a closed server refuses later accept calls with
    // operation_canceled.
    EXPECT_EQ(std::errc::operation_canceled, server.accept(connection));
    server.close();
    EXPECT_EQ(std::errc::already_connected, server.listen(folder(), kPipeName, thisUser()));

    LocalPipeServer neverListened;
    EXPECT_FALSE(neverListened.isOpen());
    // A server that never listened refuses accept the same way.
    EXPECT_EQ(std::errc::operation_canceled, neverListened.accept(connection));
}

TEST_F(LocalPipeTest, FolderAndNameAreChecked) {
    LocalPipeServer server;
    const std::vector<std::string> badNames = {
        "", ".hidden", "../up", "a/b", "with space", "semi;colon", std::string(65, 'n')};
    for (const std::string& name : badNames) {
        EXPECT_EQ(std::errc::invalid_argument, server.listen(folder(), name, thisUser())) << name;
        LocalPipe client;
        EXPECT_EQ(std::errc::invalid_argument, client.connect(folder(), name, thisUser())) << name;
    }
    platform_test::TemporaryFolder writableByOthers(0777);
    // A parent folder writable by others is refused, and a missing grandparent is not created.
    EXPECT_EQ(std::errc::permission_denied,
              server.listen(writableByOthers.path(), kPipeName, thisUser()));
    EXPECT_EQ(std::errc::no_such_file_or_directory,
              server.listen(parent_.path() + "/missing/parent", kPipeName, thisUser()));

    ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
    struct stat info {};
    ASSERT_EQ(0, ::stat(folder().c_str(), &info));
    // The folder is 0755 and the socket 0666, so other users can reach the socket and admission
    // rests on the peer policy.
    EXPECT_EQ(0755u, info.st_mode & 07777);
    ASSERT_EQ(0, ::stat((folder() + "/" + kPipeName + ".socket").c_str(), &info));
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(0666u, info.st_mode & 07777);
}

TEST_F(LocalPipeTest, NoDescriptorIsInheritedByStartedPrograms) {
    const std::set<int> before = platform_test::openDescriptors();
    {
        LocalPipeServer server;
        ASSERT_FALSE(server.listen(folder(), kPipeName, thisUser()));
        LocalPipe client = connectClient();
        LocalPipe connection;
        ASSERT_FALSE(server.accept(connection));
        EXPECT_TRUE(platform_test::inheritableDescriptorsSince(before).empty());
    }
    // Each descriptor opened after the snapshot must be non-inheritable, and leaving the scope
    // must close all of them.
    EXPECT_EQ(before, platform_test::openDescriptors());
}

} // namespace

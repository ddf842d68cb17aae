#include "Transport/InterAppStream.h"
#include "Transport/SendWait.h"

#include "TransportTestSupport.h"

#include "VoObjects/HoplineIds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using transporttest::Peer;
using VoObjects::SoString;
using namespace VoObjects::Hopline;

class InterAppStreamTest : public transporttest::PrivateUserTest {};

std::unique_ptr<InterAppStream> streamFor(const char* name) {
    return std::unique_ptr<InterAppStream>(createStream(name));
}

// Polls `stream` until one block arrived or about five seconds passed.
bool receiveWithin(BaseInterAppStream& stream) {
    for (int i = 0; i < 500; ++i) {
        if (stream.hasData() && stream.receive()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True while the thread `thread` of this process sleeps (state "S" in its stat line).
bool isSleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(") ");
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

TEST_F(InterAppStreamTest, PathsArePerUserAndNamesAreKeptAsGiven) {
    InterAppStream stream("Kitro-7.0#thread", false);
    EXPECT_TRUE(stream.isOpen());
    EXPECT_STREQ("Kitro-7.0#thread", stream.name().data());
    const std::string expected = "\\\\.\\mailslot\\orvex\\" + std::string(userId().data()) + "\\";
    EXPECT_EQ(expected, stream.prefix().data());
    EXPECT_FALSE(stream.isFlat());
    EXPECT_STREQ("\\\\.\\mailslot\\Dulvemorsket_", mailslotPrefix(true).data());
    // Names are not case folded: another case is another mailslot.
    EXPECT_TRUE(stream.isNameFree("kitro-7.0#thread", false));
    EXPECT_FALSE(stream.isNameFree("Kitro-7.0#thread", false));
    EXPECT_TRUE(stream.isNameFree("Kitro-7.0#thread", true));
}

TEST_F(InterAppStreamTest, FactoryFallsBackToInstancesOneToEight) {
    EXPECT_EQ(nullptr, createStream(""));
    EXPECT_EQ(nullptr, createStream(nullptr));

    std::vector<std::unique_ptr<InterAppStream>> held;
    held.push_back(streamFor("kitro-7.0#thread"));
    ASSERT_NE(nullptr, held.back());
    EXPECT_STREQ("kitro-7.0#thread", held.back()->name().data());
    for (int i = 1; i <= 8; ++i) {
        held.push_back(streamFor("kitro-7.0#thread"));
        ASSERT_NE(nullptr, held.back()) << i;
        const std::string expected = "kitro_" + std::to_string(i) + "-7.0#thread";
        EXPECT_EQ(expected, held.back()->name().data());
    }
    EXPECT_EQ(nullptr, createStream("kitro-7.0#thread"));
    // A held name that names an instance already is not replaced by another instance.
    EXPECT_EQ(nullptr, createStream("kitro_3-7.0#thread"));
    // Closing a stream frees its name at once.
    held[4].reset();
    const auto again = streamFor("kitro-7.0#thread");
    ASSERT_NE(nullptr, again);
    EXPECT_STREQ("kitro_4-7.0#thread", again->name().data());
}

TEST_F(InterAppStreamTest, SendWritesOneBlockPerMessage) {
    const auto reader = streamFor("reader#thread");
    const auto writer = streamFor("writer#ping");
    ASSERT_NE(nullptr, reader);
    ASSERT_NE(nullptr, writer);
    EXPECT_FALSE(writer->send(SoString("nobody#thread"), SoString("lost")));
    EXPECT_FALSE(reader->hasData());
    EXPECT_FALSE(reader->receive());

    EXPECT_TRUE(writer->send(SoString("reader#thread"), SoString("first")));
    EXPECT_TRUE(writer->send(SoString("reader#thread"), SoString()));
    EXPECT_TRUE(writer->send(SoString("reader#thread"), SoString("second")));
    EXPECT_TRUE(reader->hasData());
    EXPECT_TRUE(reader->receive());
    EXPECT_STREQ("first", reader->takeReceived().data());
    // The empty block is read and appends nothing.
    EXPECT_TRUE(reader->receive());
    EXPECT_TRUE(reader->isEmpty());
    EXPECT_TRUE(reader->receive());
    EXPECT_FALSE(reader->receive());
    EXPECT_STREQ("second", reader->takeReceived().data());
    EXPECT_STREQ("", reader->takeReceived().data());
    EXPECT_TRUE(reader->isEmpty());
}

TEST_F(InterAppStreamTest, SendingNeedsNoOpenStreamOfItsOwn) {
    const auto reader = streamFor("reader#thread");
    ASSERT_NE(nullptr, reader);
    InterAppStream closed("reader#thread", false); // the name is held: this one stays closed
    EXPECT_FALSE(closed.isOpen());
    EXPECT_FALSE(closed.hasData());
    EXPECT_FALSE(closed.receive());
    EXPECT_TRUE(closed.send(SoString("reader#thread"), SoString("hello")));
    EXPECT_TRUE(reader->receive());
    EXPECT_STREQ("hello", reader->takeReceived().data());
    EXPECT_FALSE(closed.isNameFree("reader#thread", false));
}

TEST_F(InterAppStreamTest, SharedStreamLifecycle) {
    std::shared_ptr<InterAppStream> first = sharedStream();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("interappstream-1.0", first->name().data());
    EXPECT_EQ(first, sharedStream());
    first.reset();

    openPingStream("kitro-7.0");
    ASSERT_NE(nullptr, sharedStream());
    EXPECT_STREQ("kitro-7.0#ping", sharedStream()->name().data());
    // A second process of the same application would get instance 1.
    const auto second = streamFor("kitro-7.0#ping");
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("kitro_1-7.0#ping", second->name().data());

    closeSharedStream();
    ASSERT_NE(nullptr, sharedStream());
    EXPECT_STREQ("interappstream-1.0", sharedStream()->name().data());
}

TEST_F(InterAppStreamTest, ASharedStreamInUseOutlivesItsReplacement) {
    openPingStream("kitro-7.0");
    const std::shared_ptr<InterAppStream> inUse = sharedStream();
    openPingStream("kitro-7.0");
    closeSharedStream();
    // Still open, still holding its name, still sending.
    EXPECT_TRUE(inUse->isOpen());
    EXPECT_FALSE(inUse->isNameFree("kitro-7.0#ping", false));
    EXPECT_TRUE(inUse->send(SoString("kitro-7.0#ping"), SoString("to itself")));
    EXPECT_TRUE(inUse->receive());
    EXPECT_STREQ("to itself", inUse->takeReceived().data());
}

TEST_F(InterAppStreamTest, ASendWaitsForRoomWhileTheOwnerReads) {
    const auto reader = streamFor("reader#thread");
    const auto writer = streamFor("writer#ping");
    ASSERT_NE(nullptr, reader);
    ASSERT_NE(nullptr, writer);
    const SoString target("reader#thread");
    // Fill the reader's queue: sends that may not wait fail once it is full.
    int queued = 0;
    {
        NoSendWait noWait;
        EXPECT_EQ(0, sendWaitAllowance().count());
        while (queued < 10000 && writer->send(target, SoString("block"))) {
            ++queued;
        }
    }
    ASSERT_GT(queued, 0);
    ASSERT_LT(queued, 10000);

    // A send that may wait gets through once the owner reads. The owner reads as soon as the
    // sending thread sleeps in its wait for room, or at once should it never be seen asleep.
    std::atomic<pid_t> sender{0};
    std::thread owner([&] {
        while (sender.load() == 0) {
            std::this_thread::yield();
        }
        for (int look = 0; look < 100000 && !isSleeping(sender.load()); ++look) {
            std::this_thread::yield();
        }
        reader->receive();
    });
    sender.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    EXPECT_TRUE(writer->send(target, SoString("after the wait")));
    owner.join();

    // Nobody reads now: the first send of a pass spends the pass's budget, later ones do not
    // wait at all.
    {
        SendWaitBudget pass;
        EXPECT_EQ(kLongestSendWait, sendWaitAllowance());
        EXPECT_FALSE(writer->send(target, SoString("too many")));
        EXPECT_EQ(0, sendWaitAllowance().count());
        SendWaitBudget inner;
        EXPECT_EQ(0, sendWaitAllowance().count()) << "an inner pass keeps the outer budget";
    }
    EXPECT_EQ(kLongestSendWait, sendWaitAllowance());
    // Nobody holds the name: no waiting, no delivery.
    EXPECT_FALSE(writer->send(SoString("nobody#thread"), SoString("lost")));
}

TEST_F(InterAppStreamTest, WithoutARuntimeFolderAPrivateOneIsMadeInTheTemporaryFolder) {
    const std::string runtime = getenv("XDG_RUNTIME_DIR");
    const char* temporary = getenv("TMPDIR");
    const std::string savedTemporary = temporary != nullptr ? temporary : "";
    ::setenv("XDG_RUNTIME_DIR", "relative/ignored", 1);
    ::setenv("TMPDIR", folder().c_str(), 1);
    {
        const auto stream = streamFor("kitro-7.0#thread");
        EXPECT_NE(nullptr, stream);
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (temporary != nullptr) {
        ::setenv("TMPDIR", savedTemporary.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    struct stat made {};
    const std::string expected = folder() + "/orvex-" + std::to_string(::geteuid());
    ASSERT_EQ(0, ::stat(expected.c_str(), &made));
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(static_cast<mode_t>(S_IRWXU), made.st_mode & 07777);
}

// Another user who makes the fall-back folder first turns messaging off, and says so once.
TEST_F(InterAppStreamTest, AFallbackFolderThatIsNotPrivateIsNamedOnceWithItsOwner) {
    const std::string fallback = folder() + "/orvex-" + std::to_string(::geteuid());
    ASSERT_EQ(0, ::mkdir(fallback.c_str(), 0755));
    // Root can give it to another user; anyone else shows it with its loose mode.
    const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
    ASSERT_EQ(0, ::chown(fallback.c_str(), owner, static_cast<gid_t>(-1)));
    const std::string errors = folder() + "/stderr";
    Peer child([&](Peer&) {
        ::setenv("XDG_RUNTIME_DIR", "relative/ignored", 1);
        ::setenv("TMPDIR", folder().c_str(), 1);
        const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(errorFile, STDERR_FILENO);
        const bool refused = streamFor("kitro-7.0#thread") == nullptr &&
                             streamFor("kitro-7.0#ping") == nullptr &&
                             !InterAppStream("kitro-7.0#other", false)
                                  .send(SoString("kitro-7.0#thread"), SoString("lost"));
        return refused ? 0 : 1;
    });
    EXPECT_EQ(0, child.finish());
    std::ifstream errorFile(errors);
    const std::string notice((std::istreambuf_iterator<char>(errorFile)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(0u, notice.find("Messaging is off: the run-time folder \"" + fallback + "\" ("))
        << notice;
    EXPECT_NE(std::string::npos, notice.find("uid " + std::to_string(owner) +
                                             ", mode 0755) is "
                                             "not a private folder of this user (mode 0700).\n"))
        << notice;
    EXPECT_EQ(notice.find('\n'), notice.size() - 1) << "one line";
}

TEST_F(InterAppStreamTest, BlocksTravelBetweenProcessesOfOneUser) {
    Peer echo([](Peer& self) {
        const std::unique_ptr<InterAppStream> stream(createStream("echo#thread"));
        if (stream == nullptr) {
            return 2;
        }
        self.ready();
        if (!receiveWithin(*stream)) {
            return 3;
        }
        const SoString text = stream->takeReceived();
        return stream->send(SoString("asker#ping"), text) ? 0 : 4;
    });
    const auto asker = streamFor("asker#ping");
    ASSERT_NE(nullptr, asker);
    ASSERT_TRUE(echo.waitReady());
    EXPECT_FALSE(asker->isNameFree("echo#thread", false));
    // A name held by another process gives the next instance here.
    const auto taken = streamFor("echo#thread");
    ASSERT_NE(nullptr, taken);
    EXPECT_STREQ("echo_1#thread", taken->name().data());

    const std::string big(100000, 'x');
    ASSERT_TRUE(asker->send(SoString("echo#thread"), SoString(big.c_str())));
    ASSERT_TRUE(receiveWithin(*asker));
    EXPECT_EQ(big, asker->takeReceived().data());
    EXPECT_EQ(0, echo.finish());
    // The name is free again once its process has gone.
    EXPECT_TRUE(asker->isNameFree("echo#thread", false));
}

} // namespace

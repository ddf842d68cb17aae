// The messaging library as a program calls it: dispatcher, suite message, payload, send; and
// the inbox records and the ostrel-inbox tool that show what was sent.
#include "OstrelMessage5/OstrelMessage5.h"
#include "OstrelMessage5/OstrelInbox.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the child inherits this process's environment, including the
// OSTREL_INBOX set by the fixture.
extern char** environ;

namespace fs = std::filesystem;
using orvex::ostrel::api5::SuiteMessage;

namespace {

const std::string kType = std::string(SuiteMessage::TYPE_PREFIX) + "com.orvex.kitro.KitroToBelvane";

class OstrelMessageTest : public ::testing::Test {
protected:
    // Each test gets a new temporary folder and points OSTREL_INBOX at an inbox inside it. The
    // dispatcher reads that variable only when it is created, which is why TearDown releases it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ostrel-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        inbox_ = folder_ / "inbox.txt";
        ::setenv("OSTREL_INBOX", inbox_.c_str(), 1);
    }

    // Releasing here makes the next test's GetInstance build a dispatcher from that test's
    // OSTREL_INBOX. The error code is ignored because a test may already have released it.
    void TearDown() override {
        IOstrelMessageDispatcher::ReleaseInstance();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
    // test goes on with a null pointer.
    IOstrelMessageDispatcher* dispatcher() {
        IOstrelMessageDispatcher* instance = nullptr;
        EXPECT_EQ(IOstrelMessageDispatcher::GetInstance(&instance), kOstrelMessageOk);
        return instance;
    }

    // The message is a local, which is enough because Send has written the record before it
    // returns.
    static OstrelMessageErrorCode send(IOstrelMessageDispatcher* to, const std::string& payload) {
        SuiteMessage message(kType.c_str());
        message.SetPayload(payload.c_str());
        return to->Send(&message);
    }

    fs::path folder_;
    fs::path inbox_;
};

// Runs a program with an argument vector and gives what it wrote to standard output.
std::string runProgram(const std::vector<std::string>& arguments) {
    // If the pipe cannot be made, the result is empty.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] must be a full path to the program.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipeEnds[0]);
    // The child is waited for only if it was started. A spawn failure gives empty output, which
    // fails the comparison.
    if (spawned == 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return output;
}

} // namespace

TEST_F(OstrelMessageTest, EachSentMessageIsOneInboxRecord) {
    IOstrelMessageDispatcher* to = dispatcher();
    ASSERT_NE(to, nullptr);
    // SetUp's OSTREL_INBOX wins over every other location.
    EXPECT_EQ(to->GetInboxPath(), inbox_.string());
    const std::string first =
        R"({"ReturnCode":0,"ReturnMsg":"Success","Operation":"install","BundleId":"Hello",)"
        R"("Version":"1.0"})";
    const std::string second = "text with\na line break";
    ASSERT_EQ(send(to, first), kOstrelMessageOk);
    ASSERT_EQ(send(to, second), kOstrelMessageOk);

    const auto messages = ostrel_inbox::readInbox(inbox_.string());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, kType);
    EXPECT_EQ(messages[0].payload, first);
    EXPECT_EQ(messages[0].processId, static_cast<long>(::getpid()));
    EXPECT_EQ(messages[1].payload, second);

    // The file must be created with owner-only read and write access.
    struct stat info {};
    ASSERT_EQ(::stat(inbox_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OstrelMessageTest, OneDispatcherPerProcessUntilReleased) {
    IOstrelMessageDispatcher* first = dispatcher();
    EXPECT_EQ(dispatcher(), first);
    EXPECT_EQ(IOstrelMessageDispatcher::ReleaseInstance(), kOstrelMessageOk);
    // A second release finds no dispatcher.
    EXPECT_EQ(IOstrelMessageDispatcher::ReleaseInstance(), kOstrelMessageNoDispatcher);
    EXPECT_NE(dispatcher(), nullptr);
    EXPECT_EQ(IOstrelMessageDispatcher::GetInstance(nullptr), kOstrelMessageInvalidArgument);
}

TEST_F(OstrelMessageTest, DefaultInboxIsPrivateToTheUser) {
    ::unsetenv("OSTREL_INBOX");
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    IOstrelMessageDispatcher* to = dispatcher();
    ASSERT_EQ(send(to, "{}"), kOstrelMessageOk);
    const fs::path inbox = folder_ / "data" / "orvex" / "ostrel" / "inbox.txt";
    EXPECT_EQ(ostrel_inbox::readInbox(inbox.string()).size(), 1u);
    // A folder the dispatcher creates itself gets owner_all, which is 0700.
    EXPECT_EQ(fs::status(inbox.parent_path()).permissions(), fs::perms::owner_all);
}

TEST_F(OstrelMessageTest, NoDispatcherWithoutAnInboxLocation) {
    ::unsetenv("OSTREL_INBOX");
    ::unsetenv("XDG_DATA_HOME");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("HOME");
    // A non-null sentinel, so that the test shows GetInstance writes null on failure.
    IOstrelMessageDispatcher* instance = reinterpret_cast<IOstrelMessageDispatcher*>(1);
    EXPECT_EQ(IOstrelMessageDispatcher::GetInstance(&instance), kOstrelMessageNoInbox);
    EXPECT_EQ(instance, nullptr);
    // Puts HOME back so later tests and tools still find a default inbox.
    if (!home.empty()) {
        ::setenv("HOME", home.c_str(), 1);
    }
}

TEST_F(OstrelMessageTest, FailuresAreReported) {
    IOstrelMessageDispatcher* to = dispatcher();
    EXPECT_EQ(to->Send(nullptr), kOstrelMessageInvalidArgument);
    SuiteMessage untyped(nullptr);
    EXPECT_EQ(to->Send(&untyped), kOstrelMessageInvalidArgument);
    // A folder at the inbox path makes open fail, which Send reports as a send failure.
    fs::create_directories(inbox_); // a folder where the inbox file should be
    EXPECT_EQ(send(to, "{}"), kOstrelMessageSendFailed);
}

// Four threads each send 100 payloads of more than 3000 bytes. A record that was split or merged
// by another writer would break the line structure.
TEST_F(OstrelMessageTest, ConcurrentSendersNeverInterleave) {
    IOstrelMessageDispatcher* to = dispatcher();
    constexpr int kThreads = 4, kMessages = 100;
    const std::string filler(3000, 'p');
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int m = 0; m < kMessages; ++m) {
                send(to, std::to_string(t) + ":" + std::to_string(m) + ":" + filler);
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    std::set<std::string> seen;
    for (const auto& message : ostrel_inbox::readInbox(inbox_.string())) {
        // An interleaved write would leave a payload that does not end in the whole filler, or
        // lines that no longer decode. In either case fewer than 400 distinct payloads would
        // remain.
        ASSERT_EQ(message.payload.substr(message.payload.size() - filler.size()), filler);
        seen.insert(message.payload);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kMessages));
}

TEST_F(OstrelMessageTest, InboxToolPrintsWhatWasSent) {
    IOstrelMessageDispatcher* to = dispatcher();
    ASSERT_EQ(send(to, R"({"Operation":"install"})"), kOstrelMessageOk);
    ASSERT_EQ(send(to, R"({"Operation":"uninstall"})"), kOstrelMessageOk);
    // KITRO_BIN_DIR must name the folder that holds the ostrel-inbox tool.
    const char* binDir = std::getenv("KITRO_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    const std::string tool = (fs::path(binDir) / "ostrel-inbox").string();
    EXPECT_EQ(runProgram({tool, "--inbox", inbox_.string(), "--payloads"}),
              "{\"Operation\":\"install\"}\n{\"Operation\":\"uninstall\"}\n");
    // With no arguments the tool takes the inbox from the inherited OSTREL_INBOX and prints each
    // type, a tab and the payload.
    EXPECT_EQ(runProgram({tool}), kType + "\t{\"Operation\":\"install\"}\n" + kType +
                                      "\t{\"Operation\":\"uninstall\"}\n");
}

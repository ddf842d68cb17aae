// Starts the built KitroService as the current user with a private socket folder, log folder
// and settings file, connects over its pipe as a client, runs every command and ends it.
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/IOExceptions.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>
#include <nkfoundation/util/INKEncoding.h>
#include <platform/ProcessSpawn.h>

#include "ServiceTestWorld.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace nkfoundation;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";

data::INKString* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

std::string ReadAll(const fs::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class KitroServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitro-service-acceptance-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::create_directory(root_ / "sock");
        fs::permissions(root_ / "sock", fs::perms::owner_all);
        fs::create_directory(root_ / "log");
        fs::create_directory(root_ / "work");
        std::ofstream(root_ / "log" / "KitroLog_Debug") << "";
        settings_ = root_ / "kitro.properties";
        std::ofstream(settings_) << "kitroservice.socketDirectory = " << (root_ / "sock").string()
                                 << "\nkitroservice.logDirectory = " << (root_ / "log").string()
                                 << "\n";
        fs::permissions(settings_, fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
        ::setenv("KITRO_SETTINGS", settings_.c_str(), 1);
    }

    void TearDown() override { kitro_service_tests::EndServiceAndRemoveWorld(pid_, root_); }

    static std::string ServicePath() {
        const char* bin = std::getenv("KITRO_BIN_DIR");
        return std::string(bin != nullptr ? bin : ".") + "/KitroService";
    }

    // Starts an instance with standard output going to outputFile; answers its process id.
    pid_t Start(const fs::path& outputFile) {
        const int saved = ::dup(STDOUT_FILENO);
        const int output =
            ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(output, STDOUT_FILENO);
        pid_t pid = 0;
        const std::error_code error = platform::spawnProcess(ServicePath(), {}, {}, pid);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(output);
        EXPECT_FALSE(error) << error.message();
        return pid;
    }

    // Starts the service and waits until its pipe answers.
    void StartService() {
        pid_ = Start(root_ / "stdout");
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (fs::exists(root_ / "sock" / (std::string(kPipeName) + ".socket"))) {
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the service's pipe did not appear";
    }

    Ref<ncomm::NCClient> Connect() {
        pipe_ = io::ConnectPipe(Text(kPipeName), (root_ / "sock").string(),
                                platform::PeerPolicy({::geteuid()}));
        return ncomm::ConnectClient(pipe_.get());
    }

    platform::ProcessExit WaitForExit() {
        platform::ProcessExit exit;
        const std::error_code error = platform::waitForProcessExit(pid_, 10000ms, exit);
        EXPECT_FALSE(error) << error.message();
        pid_ = 0;
        return exit;
    }

    // The "results" boolean of a request with string arguments.
    static bool Results(ncomm::NCClient* client, const std::string& name, data::INKMap* args) {
        const ncomm::NCReply reply = client->Call(Text(name), args);
        EXPECT_EQ(reply.status, 0) << name;
        auto* value = dynamic_cast<data::INKBool*>(reply.result->Get(Text("results")));
        EXPECT_NE(value, nullptr) << name;
        return value != nullptr && value->BoolValue();
    }

    static data::INKMap* Path(const fs::path& path) {
        return data::MakeMapOf(Text("srcPath"), Text(path.string()));
    }

    base::AutoReleaseScope pool_;
    fs::path root_;
    fs::path settings_;
    pid_t pid_ = 0;
    Ref<io::WinNamedPipe> pipe_;
};

TEST_F(KitroServiceTest, ServesEveryCommandAndQuits) {
    StartService();
    auto client = Connect();
    const fs::path work = root_ / "work";
    std::ofstream(work / "source.txt") << "content";

    EXPECT_EQ(client->Call(Text("NCOMM_PING"), data::MakeMapOf(Text("a"), Text("b"))).status, 0);
    EXPECT_EQ(Results(client.get(), "TestConnection", data::MakeMutableMap(0)), ::geteuid() == 0);
    EXPECT_TRUE(Results(client.get(), "CreateDirectory", Path(work / "a/b/c")));
    EXPECT_TRUE(fs::is_directory(work / "a/b/c"));
    EXPECT_TRUE(Results(client.get(), "Exist", Path(work / "a")));
    EXPECT_FALSE(Results(client.get(), "Exist", Path(work / "missing")));
    EXPECT_TRUE(Results(client.get(), "IsDirectory", Path(work / "a")));
    EXPECT_TRUE(Results(client.get(), "IsFile", Path(work / "source.txt")));
    EXPECT_FALSE(Results(client.get(), "IsLink", Path(work / "source.txt")));
    EXPECT_TRUE(Results(client.get(), "directoryIsEmpty", Path(work / "a/b/c")));
    EXPECT_TRUE(Results(client.get(), "addExecPermission", Path(work / "missing")));
    EXPECT_TRUE(Results(client.get(), "MakeReadableForAllUsers", Path(work / "missing")));
    EXPECT_TRUE(Results(client.get(), "CopyFile",
                        data::MakeMapOf(Text("srcPath"), Text((work / "source.txt").string()),
                                        Text("destPath"), Text((work / "a/copy.txt").string()))));
    EXPECT_EQ(ReadAll(work / "a/copy.txt"), "content");
    EXPECT_TRUE(Results(client.get(), "DeleteFile",
                        data::MakeMapOf(Text("srcPath"), Text((work / "a").string()),
                                        Text("forceDelete"), data::False())));
    EXPECT_FALSE(fs::exists(work / "a"));

    const ncomm::NCReply unknown = client->Call(Text("copyfile"), data::MakeMutableMap(0));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.result->Get(Text("errWhy"))->Equals(Text("Unknown request")));
    const ncomm::NCReply missing = client->Call(Text("DeleteFile"), Path(work / "source.txt"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(
        missing.result->Get(Text("errReason"))->Equals(Text("nkfoundation::base::NKNullPtr")));
    EXPECT_TRUE(fs::exists(work / "source.txt"));

    // The reply races with the shut-down: either it arrives, or the connection just ends.
    try {
        const ncomm::NCReply quit = client->Call(Text("QuitServer"), data::MakeMutableMap(0));
        EXPECT_TRUE(quit.result->Get(Text("result"))->Equals(data::False()));
    } catch (const io::NKEndOfFile&) {
    }
    const platform::ProcessExit exit = WaitForExit();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_THROW(Connect(), base::INKException) << "no pipe after quitting";

    const std::string log = ReadAll(root_ / "log" / "KitroEscalatedPrivilege.log");
    EXPECT_NE(log.find("-Server initialized\n"), std::string::npos) << log;
    EXPECT_NE(log.find("-exist Command: Param srcPath: " + (work / "missing").string() +
                       " Result: -160\n"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("-DeleteFile Command: Param path: " + (work / "a").string() + " Result: 0\n"),
        std::string::npos)
        << log;
}

// Paths of megabytes, under a missing folder or through runs of ".." and ".", are refused for
// their length as the kernel refuses them: every request answers as for a path the kernel cannot
// take, nothing is made, and the connection goes on.
TEST_F(KitroServiceTest, PathsTooLongForTheKernelAreRefusedWholeAndTheConnectionGoesOn) {
    StartService();
    auto client = Connect();
    const fs::path work = root_ / "work";
    std::ofstream(work / "source.txt") << "content";
    const auto repeated = [&](const std::string& repeat, std::size_t bytes, const char* last) {
        std::string path = work.string();
        while (path.size() < bytes) {
            path += repeat;
        }
        return path + last;
    };
    const std::string paths[] = {
        repeated("/none/a", 4 * 1024 * 1024, ""),
        repeated("/..", 1024 * 1024, work.c_str()),
        repeated("/.", 1024 * 1024, "/source.txt"),
    };
    for (const std::string& path : paths) {
        // Not through a file system path, which would split the text into its names.
        data::INKMap* srcPath = data::MakeMapOf(Text("srcPath"), Text(path));
        for (const char* request :
             {"Exist", "IsFile", "IsDirectory", "IsLink", "directoryIsEmpty", "CreateDirectory"}) {
            EXPECT_FALSE(Results(client.get(), request, srcPath)) << request;
        }
        EXPECT_FALSE(Results(
            client.get(), "DeleteFile",
            data::MakeMapOf(Text("srcPath"), Text(path), Text("forceDelete"), data::True())));
        EXPECT_FALSE(Results(client.get(), "CopyFile",
                             data::MakeMapOf(Text("srcPath"), Text((work / "source.txt").string()),
                                             Text("destPath"), Text(path))));
        EXPECT_TRUE(Results(client.get(), "addExecPermission", srcPath));
        EXPECT_TRUE(Results(client.get(), "MakeReadableForAllUsers", srcPath));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work), {}), 1) << "nothing made";
    EXPECT_EQ(ReadAll(work / "source.txt"), "content");
    EXPECT_TRUE(Results(client.get(), "IsFile", Path(work / "source.txt")));
}

TEST_F(KitroServiceTest, ASecondInstanceLeavesAtOnceWithCode7) {
    StartService();
    const pid_t second = Start(root_ / "second-stdout");
    platform::ProcessExit exit;
    ASSERT_FALSE(platform::waitForProcessExit(second, 10000ms, exit));
    EXPECT_EQ(exit.exitCode, 7);
    EXPECT_EQ(ReadAll(root_ / "second-stdout"), "Kitro Escalated Server is running, just return!");

    auto client = Connect();
    EXPECT_TRUE(Results(client.get(), "Exist", Path(root_))) << "the first instance still serves";
}

TEST_F(KitroServiceTest, ConnectionsAreServedSideBySideAndSigtermEndsTheService) {
    StartService();
    auto first = Connect();
    auto second = Connect();
    EXPECT_TRUE(Results(second.get(), "Exist", Path(root_)));
    EXPECT_TRUE(Results(first.get(), "Exist", Path(root_)));
    ::kill(pid_, SIGTERM);
    const platform::ProcessExit exit = WaitForExit();
    EXPECT_EQ(exit.signal, 0);
    EXPECT_EQ(exit.exitCode, 0);
}

TEST_F(KitroServiceTest, AnAllowedRootThatDoesNotExistAdmitsNothing) {
    std::ofstream(settings_, std::ios::app)
        << "kitroservice.allowedRoots = " << (root_ / "wrok").string() << "\n";
    StartService();
    auto client = Connect();
    EXPECT_FALSE(Results(client.get(), "Exist", Path(root_ / "work")));
    EXPECT_FALSE(Results(client.get(), "CreateDirectory", Path(root_ / "work/made")));
    EXPECT_FALSE(fs::exists(root_ / "work/made"));
    // The log is written by a thread of its own; everything queued is written before the end.
    ::kill(pid_, SIGTERM);
    WaitForExit();
    EXPECT_NE(ReadAll(root_ / "log" / "KitroEscalatedPrivilege.log")
                  .find("no allowed root can be used; every path command is refused"),
              std::string::npos);
}

// The service copies with root's rights; for its client user it copies only what that user
// could read itself, while root's own copy of the same file works.
TEST_F(KitroServiceTest, ACopyForTheClientUserGrantsNoMoreThanItCouldRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the client user must be another user than the service's";
    }
    constexpr uid_t kClientUser = 65534;
    const fs::path work = root_ / "work";
    std::ofstream(settings_, std::ios::app)
        << "kitroservice.clientUser = " << kClientUser
        << "\nkitroservice.allowedRoots = " << work.string() << "\n";
    for (const fs::path& folder : {root_, root_ / "sock", work}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }
    std::ofstream(work / "secret") << "root only";
    fs::permissions(work / "secret", fs::perms::owner_read | fs::perms::owner_write);
    StartService();
    const auto copy = [&](const char* source, const char* destination) {
        return data::MakeMapOf(Text("srcPath"), Text((work / source).string()), Text("destPath"),
                               Text((work / destination).string()));
    };

    // The client user's copy, from a process of that user: its exit code is the answer.
    const pid_t client = ::fork();
    if (client == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kClientUser) != 0 ||
            ::setuid(kClientUser) != 0) {
            ::_exit(3);
        }
        try {
            base::AutoReleaseScope pool;
            auto pipe = io::ConnectPipe(Text(kPipeName), (root_ / "sock").string(),
                                        platform::PeerPolicy({0}));
            const ncomm::NCReply reply =
                ncomm::ConnectClient(pipe.get())->Call(Text("CopyFile"), copy("secret", "leak"));
            ::_exit(reply.result->Get(Text("results"))->Equals(data::True()) ? 1 : 0);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
    EXPECT_FALSE(fs::exists(work / "leak"));

    auto root = Connect();
    EXPECT_TRUE(Results(root.get(), "CopyFile", copy("secret", "root-copy")));
    EXPECT_EQ(ReadAll(work / "root-copy"), "root only");
}

} // namespace

// The file functions called directly: the removal rules, their answer when the file layer
// fails, the clean-up of interrupted copies, and link swaps while they work.
#include "FileCalls.h"
#include "FileSystemFunctions.h"
#include "PathLocation.h"
#include "PathPolicy.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kitroservice_testing {
namespace {

namespace fs = std::filesystem;
using namespace kitro_status;

class FileFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kitro-functions-XXXXXX";
        root_ = fs::canonical(::mkdtemp(pattern));
    }
    void TearDown() override {
        file_calls::SetFaultForTesting(nullptr);
        fs::remove_all(root_);
    }

    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    void Write(const std::string& relative, const std::string& text) const {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    fs::path root_;
};

TEST(RemovalRuleTest, TheSystemTopAndTheServicesOwnPlacesAreNeverRemoved) {
    const PathPolicy policy(
        {}, {"/etc/orvex-test/kitro.properties", "/var/log/kitro-test", "/run/orvex-test"});
    struct Case {
        const char* location;
        bool removable;
    };
    const Case cases[] = {
        {"/", false},
        {"/usr", false},
        {"/home", false},
        {"/usr/lib", true},
        {"/etc/orvex-test/kitro.properties", false},
        {"/etc/orvex-test", false}, // it holds the settings file
        {"/etc/orvex-test2", true},
        {"/var/log/kitro-test", false},
        {"/var/log/kitro-test/KitroEscalatedPrivilege.log", false},
        {"/var/log", false},
        {"/var/log/other", true},
        {"/run/orvex-test/x.socket", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(policy.MayRemove(c.location), c.removable) << c.location;
    }
}

// Where the path is written (its folder's links followed after ".." is taken as written, its
// own name kept) and where it leads, as the file system library's weakly_canonical finds them.
void ExpectResolvedAsTheLibraryDoes(const std::string& path) {
    ResolvedPath resolution;
    ASSERT_EQ(ResolveOnce(path, resolution), 0) << path;
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path written = normal.has_filename()
                                 ? fs::weakly_canonical(normal.parent_path()) / normal.filename()
                                 : fs::weakly_canonical(normal);
    EXPECT_EQ(resolution.written, written.lexically_normal().string()) << path;
    EXPECT_EQ(resolution.followed, fs::weakly_canonical(path).string()) << path;
    if (resolution.existenceKnown) {
        EXPECT_EQ(resolution.exists, fs::exists(path)) << path;
    }
}

// A link whose target is missing is the one place the walk differs from the library, which
// keeps such a link's own name: see ALinkWhoseTargetIsMissingIsJudgedByWhereItLeads.
TEST_F(FileFunctionTest, APathIsResolvedOnceIntoWhereItIsWrittenAndWhereItLeads) {
    Write("real/sub/file.txt", "x");
    fs::create_directory(root_ / "other");
    fs::create_symlink(root_ / "real", root_ / "abs-link");
    fs::create_symlink("real/sub", root_ / "rel-link");
    fs::create_symlink("../real/sub/file.txt", root_ / "other" / "file-link");
    fs::create_symlink("chain-2", root_ / "chain-1");
    fs::create_symlink("abs-link/sub", root_ / "chain-2");
    const std::string paths[] = {
        Path("real/sub/file.txt"),        Path("abs-link/sub/file.txt"),
        Path("rel-link/file.txt"),        Path("other/file-link"),
        Path("chain-1/file.txt"),         Path("chain-1"),
        Path("real/missing/deeper/name"), Path("real/missing/../sub/file.txt"),
        Path("abs-link/../other"),        Path("rel-link/../sub/./file.txt"),
        Path("real/sub/file.txt/below"),  Path("abs-link/"),
        Path("abs-link/sub/.."),          "/",
        Path("real//sub/file.txt"),       Path("real/./sub/file.txt"),
        Path("real/sub/missing-name"),    Path("real/sub/./file.txt"),
    };
    for (const std::string& path : paths) {
        ExpectResolvedAsTheLibraryDoes(path);
    }
}

TEST_F(FileFunctionTest, ALinkLoopIsNotResolved) {
    fs::create_symlink("loop-b", root_ / "loop-a");
    fs::create_symlink("loop-a", root_ / "loop-b");
    ResolvedPath resolution;
    EXPECT_EQ(ResolveOnce(Path("loop-a/x"), resolution), ELOOP);
    const PathPolicy policy({root_.string()});
    EXPECT_EQ(CheckExists(policy, Path("loop-a")), kAccessDenied);
}

TEST_F(FileFunctionTest, EveryFunctionAnswersWhenTheFileLayerThrows) {
    Write("dir/file", "x");
    const PathPolicy policy({});
    file_calls::SetFaultForTesting([](const char*, const std::string&) -> int {
        throw std::runtime_error("the file layer failed");
    });
    const std::string dir = Path("dir");
    const std::string file = Path("dir/file");
    EXPECT_EQ(CheckExists(policy, dir), kExistenceTestFailed);
    EXPECT_EQ(CheckIsDirectory(policy, dir), kExistenceTestFailed);
    EXPECT_EQ(CheckIsFile(policy, file), kExistenceTestFailed);
    EXPECT_EQ(CheckIsLink(policy, file), kExistenceTestFailed);
    EXPECT_EQ(CreateDirectories(policy, Path("new")), kCreateDirectoryFailed);
    EXPECT_EQ(DeletePath(policy, file), kDeleteFailed);
    EXPECT_EQ(CopyFileReplacing(policy, file, Path("copy")), kCopyFailed);
    EXPECT_EQ(CheckDirectoryEmpty(policy, dir), kListFailed);
    file_calls::SetFaultForTesting(nullptr);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(Path("copy")));
}

TEST_F(FileFunctionTest, CopiesLeftByAKilledServiceAreRemovedAtStart) {
    const std::string leftover = ".kitro-copy-0123456789abcdef";
    Write("dest/" + leftover + "/inner", "partial");
    Write("dest/.kitro-copy-fedcba9876543210", "not recorded: not ours");
    Write("state/pending-copies/" + leftover, Path("dest/" + leftover));
    const PathPolicy policy({});
    StartFileOperations(policy, Path("state"));
    EXPECT_FALSE(fs::exists(Path("dest/" + leftover)));
    EXPECT_TRUE(fs::exists(Path("dest/.kitro-copy-fedcba9876543210")));
    EXPECT_TRUE(fs::is_empty(Path("state/pending-copies")));

    // A copy in progress is recorded there, and forgotten once it is in place.
    Write("source", "new");
    bool recorded = false;
    file_calls::SetFaultForTesting([&](const char* call, const std::string& name) {
        // The temporary entry is made only once its record exists.
        if (std::string(call) == "openat" && name.rfind(".kitro-copy-", 0) == 0 &&
            !fs::is_empty(Path("state/pending-copies"))) {
            recorded = true;
        }
        return 0;
    });
    EXPECT_EQ(CopyFileReplacing(policy, Path("source"), Path("dest/copy")), kSuccess);
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(fs::is_empty(Path("state/pending-copies")));
}

// A client that owns a folder inside the allowed root swaps parts of the trees being copied
// and deleted for links that lead outside, again and again; nothing outside may change.
TEST_F(FileFunctionTest, ALinkWhoseTargetIsMissingIsJudgedByWhereItLeads) {
    fs::create_directories(root_ / "inside");
    fs::create_directories(root_ / "outside");
    fs::create_symlink("../outside/missing", root_ / "inside/out");
    fs::create_symlink("out", root_ / "inside/chain");
    fs::create_symlink("missing", root_ / "inside/in");
    const PathPolicy policy({Path("inside")});
    const std::pair<const char*, bool> cases[] = {
        {"inside/out", false},     {"inside/out/x", false}, {"inside/chain", false},
        {"inside/chain/x", false}, {"inside/in", true},     {"inside/in/x", true},
    };
    for (const auto& [path, admitted] : cases) {
        EXPECT_EQ(policy.Admits(Path(path)), admitted) << path;
    }
}

TEST_F(FileFunctionTest, SwappingAFolderForALinkNeverReachesOutsideTheRoot) {
    const fs::path inside = root_ / "inside";
    const fs::path outside = root_ / "outside";
    // The same names as inside, so that a path followed through a link would reach them.
    for (int i = 0; i < 20; ++i) {
        Write("outside/secret/f" + std::to_string(i), "secret");
    }
    fs::create_directories(inside);
    const PathPolicy policy({inside.string()});

    // Places the swapper turns into links to the outside and back.
    const fs::path places[] = {inside / "victim/a", inside / "dest"};
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            for (const fs::path& place : places) {
                const fs::path held = place.string() + ".held";
                if (::rename(place.c_str(), held.c_str()) == 0) {
                    ::symlink((outside / "secret").c_str(), place.c_str());
                    std::this_thread::yield();
                    ::unlink(place.c_str());
                    ::rename(held.c_str(), place.c_str());
                }
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        // The tree is built aside and moved into place, so the test itself never writes
        // through a swapped link.
        const fs::path stage = inside / "stage";
        fs::create_directories(stage / "a");
        for (int i = 0; i < 20; ++i) {
            std::ofstream(stage / "a" / ("f" + std::to_string(i))) << "inside";
        }
        fs::create_directory(inside / "dest-new");
        ::rename(stage.c_str(), (inside / "victim").c_str());
        ::rename((inside / "dest-new").c_str(), (inside / "dest").c_str());
        std::error_code ignored;
        fs::remove_all(stage, ignored);
        fs::remove(inside / "dest-new", ignored);
        const std::string copy = (inside / ("copy" + std::to_string(round))).string();
        CopyFileReplacing(policy, (inside / "victim").string(), copy);
        CopyFileReplacing(policy, (inside / "victim/a/f0").string(), (inside / "dest/f0").string());
        DeletePath(policy, (inside / "victim").string());
    }
    stop = true;
    swapper.join();

    int secrets = 0;
    for (const auto& entry : fs::directory_iterator(outside / "secret")) {
        std::ifstream file(entry.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "secret") << entry.path();
        ++secrets;
    }
    EXPECT_EQ(secrets, 20);
    // No copy inside holds the content of a file outside: links are copied as links.
    for (auto entry = fs::recursive_directory_iterator(inside); entry != fs::end(entry); ++entry) {
        if (entry->is_regular_file() && !entry->is_symlink()) {
            std::ifstream file(entry->path());
            EXPECT_NE(std::string(std::istreambuf_iterator<char>(file), {}), "secret")
                << entry->path();
        }
    }
}

} // namespace
} // namespace kitroservice_testing

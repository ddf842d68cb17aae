#include "CommandFixture.h"

#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace nkfoundation;

namespace kitroservice_testing {
namespace {

TEST_F(CommandTest, TestsOfExistenceAndKind) {
    WriteFile("file.txt", "x");
    fs::create_directory(root_ / "dir");
    fs::create_symlink(root_ / "file.txt", root_ / "link");
    struct Case {
        const char* request;
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {"Exist", "  " + Path("dir") + " \t", true}, // blanks at the ends are dropped
        {"Exist", "", false},
        {"Exist", Path("missing"), false},
        {"IsDirectory", Path("dir"), true},
        {"IsDirectory", Path("file.txt"), false},
        {"IsDirectory", Path("missing"), false},
        {"IsFile", Path("file.txt"), true},
        {"IsFile", Path("dir"), false},
        {"IsLink", Path("link"), true},
        {"IsLink", Path("file.txt"), false},
        {"directoryIsEmpty", Path("dir"), true},
        {"directoryIsEmpty", Path("missing"), false},
        {"directoryIsEmpty", " " + Path("dir"), false}, // used untrimmed
        {"addExecPermission", Path("missing"), true},
        {"MakeReadableForAllUsers", Path("missing"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Results(c.request, {{"srcPath", c.path.c_str()}}), c.expected)
            << c.request << " '" << c.path << "'";
    }
    WriteFile("dir/.hidden", "");
    EXPECT_FALSE(Results("directoryIsEmpty", {{"srcPath", Path("dir").c_str()}}));
}

TEST_F(CommandTest, CreateDirectoryMakesEveryMissingLevel) {
    EXPECT_TRUE(Results("CreateDirectory", {{"srcPath", Path("a/b/c").c_str()}}));
    EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
    EXPECT_TRUE(Results("CreateDirectory", {{"srcPath", Path("a").c_str()}}));
    WriteFile("file", "x");
    EXPECT_FALSE(Results("CreateDirectory", {{"srcPath", Path("file").c_str()}}));
}

TEST_F(CommandTest, DeleteFileRemovesFilesTreesAndLinksButNeedsForceDelete) {
    WriteFile("tree/sub/leaf", "x");
    WriteFile("readonly", "x");
    fs::permissions(root_ / "readonly", fs::perms::owner_read);
    WriteFile("target", "keep");
    fs::create_symlink(root_ / "target", root_ / "link");

    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("tree").c_str()}}, data::True()));
    EXPECT_FALSE(fs::exists(root_ / "tree"));
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("readonly").c_str()}}, data::False()));
    EXPECT_FALSE(fs::exists(root_ / "readonly"));
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("link").c_str()}}, data::True()));
    EXPECT_FALSE(fs::is_symlink(root_ / "link"));
    EXPECT_EQ(ReadFile("target"), "keep") << "only the link goes";
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("missing").c_str()}}, data::True()));

    WriteFile("stays", "x");
    EXPECT_THROW(Run("DeleteFile", {{"srcPath", Path("stays").c_str()}}), base::NKNullPtr);
    EXPECT_THROW(Run("DeleteFile", {{"srcPath", Path("stays").c_str()}}, data::MakeLiteral("yes")),
                 base::NKBadCast);
    EXPECT_TRUE(fs::exists(root_ / "stays"));
}

TEST_F(CommandTest, CopyFileReplacesWhatIsAtTheDestination) {
    WriteFile("source", "new");
    WriteFile("existing", "old");
    WriteFile("dirdest/inner", "gone");
    WriteFile("elsewhere", "untouched");
    fs::create_symlink(root_ / "elsewhere", root_ / "linkdest");

    const auto copy = [&](const char* to) {
        return Results("CopyFile",
                       {{"srcPath", Path("source").c_str()}, {"destPath", Path(to).c_str()}});
    };
    EXPECT_TRUE(copy("existing"));
    EXPECT_EQ(ReadFile("existing"), "new");
    EXPECT_TRUE(copy("dirdest"));
    EXPECT_EQ(ReadFile("dirdest"), "new") << "the directory tree was removed first";
    EXPECT_TRUE(copy("linkdest"));
    EXPECT_FALSE(fs::is_symlink(root_ / "linkdest"));
    EXPECT_EQ(ReadFile("elsewhere"), "untouched") << "a link is replaced, never written through";
    EXPECT_FALSE(copy("no/such/folder/file"));
    EXPECT_FALSE(Results("CopyFile",
                         {{"srcPath", Path("missing").c_str()}, {"destPath", Path("x").c_str()}}));
    EXPECT_FALSE(Results("CopyFile", {{"srcPath", " "}, {"destPath", Path("x").c_str()}}));
}

TEST_F(CommandTest, ArgumentsOfTheWrongKindOrMissingRaise) {
    EXPECT_THROW(Run("Exist", {}), base::NKNullPtr);
    EXPECT_THROW(Run("Exist", {}, data::True(), "srcPath"), base::NKBadCast);
    EXPECT_THROW(Run("CopyFile", {{"srcPath", "/"}}), base::NKNullPtr);
    try {
        Run("copyfile", {{"srcPath", "/"}});
        ADD_FAILURE() << "no exception";
    } catch (const base::NKException& exception) {
        EXPECT_STREQ(exception.Message()->UTF8String(), "Unknown request");
    }
}

TEST_F(CommandTest, QuitAndTestConnectionAnswerWithoutPaths) {
    FakeRequest* quit = Run("QuitServer", {});
    EXPECT_EQ(quitCalls_, 1);
    EXPECT_TRUE(quit->Result()->Get(data::MakeLiteral("result"))->Equals(data::False()));
    EXPECT_EQ(quit->Result()->Count(), 1);
    EXPECT_EQ(Results("TestConnection", {}), ::geteuid() == 0);
}

TEST_F(CommandTest, AllowedRootsKeepCommandsInsideThem) {
    fs::create_directories(root_ / "inside");
    WriteFile("outside/secret", "x");
    fs::create_symlink(root_ / "outside", root_ / "inside/escape");
    UseRoots({Path("inside")});
    struct Case {
        const char* request;
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {"CreateDirectory", Path("inside/new"), true},
        {"CreateDirectory", Path("outside/new"), false},
        {"CreateDirectory", Path("inside/../outside/new2"), false},
        {"Exist", Path("inside/escape/secret"), false}, // a link leading out
        {"Exist", Path("inside"), true},
        {"addExecPermission", Path("outside/secret"), true}, // touches nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Results(c.request, {{"srcPath", c.path.c_str()}}), c.expected)
            << c.request << " " << c.path;
    }
    EXPECT_FALSE(fs::exists(root_ / "outside/new"));
    EXPECT_FALSE(
        Results("DeleteFile", {{"srcPath", Path("outside/secret").c_str()}}, data::True()));
    EXPECT_FALSE(Results("CopyFile", {{"srcPath", Path("outside/secret").c_str()},
                                      {"destPath", Path("inside/copy").c_str()}}));
    EXPECT_TRUE(fs::exists(root_ / "outside/secret"));
    EXPECT_FALSE(fs::exists(root_ / "inside/copy"));
}

} // namespace
} // namespace kitroservice_testing

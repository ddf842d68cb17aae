/*
 * Drives the service's commands through the fixture and checks both each answer and what is left
 * on disk. The existence and kind queries are compared with the kernel's own walk (stat), both
 * with and without an allowed root. The tests cover the PATH_MAX bound, a zero byte in a path, and
 * trees deeper than kMostFolderLevels. A table of copy, delete and create cases runs each case in
 * a folder of its own, using file_calls::SetFaultForTesting to make chosen system calls fail.
 * Further tests check argument errors, QuitServer and TestConnection, and how allowed roots admit
 * or refuse paths.
 */
#include "CommandFixture.h"
#include "FileCalls.h"
#include "FileTree.h"

#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/util/INKEncoding.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace nkfoundation;

namespace kitroservice_testing {
namespace {

// Worked case: "  <root>/dir \t" is trimmed to <root>/dir, which exists, so Exist answers true.
// directoryIsEmpty uses its path untrimmed, so the same leading blank makes it false. The two
// acknowledging commands answer true even for a missing path.
TEST_F(CommandTest, TestsOfExistenceAndKind) {
    WriteFile("file.txt", "x");
    fs::create_directory(root_ / "dir");
    // The link holds an absolute target, so it resolves from anywhere.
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
        {"Exist", ".", false}, // relative paths are refused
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
    // An entry whose name begins with a dot still counts, so the folder is no longer empty.
    WriteFile("dir/.hidden", "");
    EXPECT_FALSE(Results("directoryIsEmpty", {{"srcPath", Path("dir").c_str()}}));
}

// The kernel climbs out of a folder only: a missing name, a file or a link that leads nowhere
// before a ".." means the path names nothing, though the same path without them does; nor does
// it take a path longer than its bound. Asked with and without an allowed root, since with one
// the path is resolved for the admission.
TEST_F(CommandTest, ExistenceAndKindAnswerAsTheKernelWalksThePath) {
    WriteFile("file.txt", "x");
    fs::create_directory(root_ / "dir");
    // These links hold relative targets, resolved from root_, which lets the table test a ".."
    // step inside a link's target.
    fs::create_symlink("file.txt", root_ / "link");
    fs::create_symlink("dir", root_ / "dir-link");
    fs::create_symlink("missing-target", root_ / "dangling");
    fs::create_symlink("dir/../file.txt", root_ / "via-dir");
    fs::create_symlink("file.txt/../file.txt", root_ / "via-file");
    struct Case {
        std::string path;
        // The answers of "Exist", "IsFile", "IsDirectory", "IsLink" and "directoryIsEmpty".
        std::array<bool, 5> answers;
    };
    // Worked case: "dir/../link" exists and IsFile is true because the file behind the link is
    // followed, while IsLink is also true because the last name is the link itself. "dir/.." is
    // root_, which is not empty, so directoryIsEmpty is false.
    const Case cases[] = {
        {"file.txt", {true, true, false, false, false}},
        {"dir/../file.txt", {true, true, false, false, false}},
        {"dir/../dir", {true, false, true, false, true}},
        {"dir/../link", {true, true, false, true, false}},
        {"dir-link/../file.txt", {true, true, false, false, false}},
        {"dir/..", {true, false, true, false, false}},
        {"none/../file.txt", {false, false, false, false, false}},
        {"none/../dir", {false, false, false, false, false}},
        {"none/../link", {false, false, false, false, false}},
        {"none/..", {false, false, false, false, false}},
        {"file.txt/../file.txt", {false, false, false, false, false}},
        {"file.txt/../dir", {false, false, false, false, false}},
        {"link/../file.txt", {false, false, false, false, false}},
        {"dangling/../file.txt", {false, false, false, false, false}},
        {"dangling/../dir", {false, false, false, false, false}},
        {"none/../none2/../file.txt", {false, false, false, false, false}},
        {"dir/none/../../file.txt", {false, false, false, false, false}},
        // The same within a link's target.
        {"via-dir", {true, true, false, true, false}},
        {"via-file", {false, false, false, false, false}},
        {"dir/../via-file", {false, false, false, false, false}},
        // Longer than the kernel takes a path, though its names lead to the file.
        {"." + std::string(PATH_MAX, '/') + "file.txt", {false, false, false, false, false}},
    };
    // Listed in the same order as the answers of each case.
    const char* const requests[] = {"Exist", "IsFile", "IsDirectory", "IsLink", "directoryIsEmpty"};
    for (const bool withRoot : {false, true}) {
        // The second pass admits everything under root_, so the answers must not change when the
        // service resolves the path to check it against a root.
        UseRoots(withRoot ? std::vector<std::string>{root_.string()} : std::vector<std::string>{});
        for (const Case& c : cases) {
            const std::string path = Path(c.path);
            struct stat status {};
            // The first answer is checked against stat as well, which keeps the table true to this
            // machine's kernel.
            EXPECT_EQ(c.answers[0], ::stat(path.c_str(), &status) == 0) << "the kernel: " << c.path;
            for (std::size_t i = 0; i < std::size(requests); ++i) {
                EXPECT_EQ(Results(requests[i], {{"srcPath", path.c_str()}}), c.answers[i])
                    << requests[i] << " " << c.path << (withRoot ? " inside a root" : "");
            }
        }
    }
}

// path followed by repeat as often as fits in length bytes, then by last.
std::string PaddedTo(std::string path, const std::string& repeat, const std::string& last,
                     std::size_t length) {
    // Worked case: path "/r/dir" (6 bytes), repeat "/.", last "/f", length 12. "/." is added
    // twice, giving 10 bytes; a third would make 14 with last. No slashes are padded, and the
    // result is exactly 12 bytes. It needs path and last to fit within length to begin with.
    while (path.size() + repeat.size() + last.size() <= length) {
        path += repeat;
    }
    // Slashes fill the gap exactly; the kernel reads runs of slashes as one.
    path.append(length - path.size() - last.size(), '/');
    return path + last;
}

// A path of PATH_MAX bytes or more is answered as the kernel answers it (ENAMETOOLONG) before
// any walk, whatever its names: every test false, nothing made, copied or deleted (a missing path
// does not count as deleted here), while the two requests that touch nothing still answer true.
// Paths one byte shorter that lead to existing entries still work, blanks at the ends not
// counted.
TEST_F(CommandTest, APathTooLongForTheKernelIsRefusedBeforeAnyWalk) {
    WriteFile("dir/file.txt", "x");
    const auto padded = [&](const std::string& repeat, const std::string& last,
                            std::size_t length) {
        return PaddedTo(Path("dir"), repeat, last, length);
    };
    // PATH_MAX counts the terminating zero, so a string of exactly PATH_MAX bytes is already too
    // long. The "/." and "/../dir" paddings keep leading back into dir, so only their length makes
    // them fail.
    const std::string paths[] = {
        padded("/none", "/new", PATH_MAX),
        padded("/none", "/new", 1024 * 1024),
        padded("/..", "/dir/file.txt", PATH_MAX),
        padded("/.", "/file.txt", PATH_MAX),
        padded("/.", "/", 64 * 1024),
        padded("/../dir", "/file.txt", 256 * 1024),
    };
    const auto unchanged = [&] {
        std::vector<std::string> entries;
        // A directory is listed before its contents, so the exact vector checks that nothing was
        // made, copied, moved or left behind.
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            entries.push_back(entry.path().string());
        }
        return entries == std::vector<std::string>{Path("dir"), Path("dir/file.txt")};
    };
    for (const bool withRoot : {false, true}) {
        UseRoots(withRoot ? std::vector<std::string>{root_.string()} : std::vector<std::string>{});
        for (const std::string& path : paths) {
            const std::string shown =
                std::to_string(path.size()) + " bytes ending " + path.substr(path.size() - 16);
            for (const char* request : {"Exist", "IsFile", "IsDirectory", "IsLink",
                                        "directoryIsEmpty", "CreateDirectory"}) {
                EXPECT_FALSE(Results(request, {{"srcPath", path.c_str()}})) << request << shown;
            }
            // A forceDelete value is passed, so the false answer comes from the path rather than
            // from a missing argument.
            EXPECT_FALSE(Results("DeleteFile", {{"srcPath", path.c_str()}}, data::True())) << shown;
            const std::string file = Path("dir/file.txt");
            EXPECT_FALSE(
                Results("CopyFile", {{"srcPath", path.c_str()}, {"destPath", file.c_str()}}))
                << shown;
            EXPECT_FALSE(
                Results("CopyFile", {{"srcPath", file.c_str()}, {"destPath", path.c_str()}}))
                << shown;
            // These two touch nothing, so even an overlong path is acknowledged.
            EXPECT_TRUE(Results("addExecPermission", {{"srcPath", path.c_str()}})) << shown;
            EXPECT_TRUE(Results("MakeReadableForAllUsers", {{"srcPath", path.c_str()}})) << shown;
            EXPECT_TRUE(unchanged()) << shown;
        }

        // PATH_MAX - 1 bytes is the longest string the kernel takes together with its terminating
        // zero.
        const std::size_t under = PATH_MAX - 1;
        const std::string file = padded("/.", "/file.txt", under);
        const std::string viaParents = padded("/../dir", "/file.txt", under);
        const std::string copy = padded("/.", "/copy.txt", under);
        const std::string made = padded("/.", "/made", under);
        ASSERT_EQ(file.size(), under);
        // With blanks at both ends the string passes PATH_MAX - 1 bytes, but the blanks are
        // dropped before the length counts, so it still names the file.
        for (const std::string& path : {file, viaParents, "  " + file + " "}) {
            EXPECT_TRUE(Results("Exist", {{"srcPath", path.c_str()}})) << path.size();
            EXPECT_TRUE(Results("IsFile", {{"srcPath", path.c_str()}})) << path.size();
        }
        EXPECT_TRUE(Results("CopyFile", {{"srcPath", file.c_str()}, {"destPath", copy.c_str()}}));
        EXPECT_EQ(ReadFile("dir/copy.txt"), "x");
        EXPECT_TRUE(Results("CreateDirectory", {{"srcPath", made.c_str()}}));
        EXPECT_TRUE(fs::is_directory(root_ / "dir/made"));
        EXPECT_TRUE(Results("IsDirectory", {{"srcPath", made.c_str()}}));
        EXPECT_TRUE(Results("directoryIsEmpty", {{"srcPath", made.c_str()}}));
        // Deleting both new entries brings the tree back to its first state, which is checked
        // again for this pass.
        EXPECT_TRUE(Results("DeleteFile", {{"srcPath", copy.c_str()}}, data::True()));
        EXPECT_TRUE(Results("DeleteFile", {{"srcPath", made.c_str()}}, data::True()));
        EXPECT_TRUE(unchanged());
    }
}

TEST_F(CommandTest, APathHoldingAZeroCharacterNamesNothing) {
    WriteFile("file.txt", "x");
    // Cut at the zero character, the path would name the file.
    const std::string path = Path("file.txt") + std::string(1, '\0') + "/more";
    // Built by hand, since the C-string argument pairs of Run would end at the zero byte.
    auto* text = AutoRelease(
        data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(path.data()),
                                      static_cast<int32_t>(path.size()), util::UTF8Encoding()));
    // Passed as the extra argument under the "srcPath" key, so the full string reaches the
    // command.
    FakeRequest* request = Run("Exist", {}, text, "srcPath");
    // Compared with False directly, since this request does not go through Results.
    EXPECT_TRUE(request->Result()->Get(data::MakeLiteral("results"))->Equals(data::False()));
}

TEST_F(CommandTest, CreateDirectoryMakesEveryMissingLevel) {
    EXPECT_TRUE(Results("CreateDirectory", {{"srcPath", Path("a/b/c").c_str()}}));
    EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
    // An existing folder answers true; an existing file in the way answers false.
    EXPECT_TRUE(Results("CreateDirectory", {{"srcPath", Path("a").c_str()}}));
    WriteFile("file", "x");
    EXPECT_FALSE(Results("CreateDirectory", {{"srcPath", Path("file").c_str()}}));
}

TEST_F(CommandTest, DeleteFileRemovesFilesTreesAndLinksButNeedsForceDelete) {
    WriteFile("tree/sub/leaf", "x");
    WriteFile("readonly", "x");
    // The file itself is read-only, but removing it depends on the folder's rights, so it still
    // goes.
    fs::permissions(root_ / "readonly", fs::perms::owner_read);
    WriteFile("target", "keep");
    fs::create_symlink(root_ / "target", root_ / "link");

    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("tree").c_str()}}, data::True()));
    EXPECT_FALSE(fs::exists(root_ / "tree"));
    // A false forceDelete still deletes; only a missing or non-boolean value raises, as the checks
    // below show.
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("readonly").c_str()}}, data::False()));
    EXPECT_FALSE(fs::exists(root_ / "readonly"));
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("link").c_str()}}, data::True()));
    EXPECT_FALSE(fs::is_symlink(root_ / "link"));
    EXPECT_EQ(ReadFile("target"), "keep") << "only the link goes";
    // A path that names nothing counts as deleted.
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("missing").c_str()}}, data::True()));

    WriteFile("stays", "x");
    // Without forceDelete the request raises NKNullPtr; a string in its place raises NKBadCast,
    // and the file stays both times.
    EXPECT_THROW(Run("DeleteFile", {{"srcPath", Path("stays").c_str()}}), base::NKNullPtr);
    EXPECT_THROW(Run("DeleteFile", {{"srcPath", Path("stays").c_str()}}, data::MakeLiteral("yes")),
                 base::NKBadCast);
    EXPECT_TRUE(fs::exists(root_ / "stays"));
}

// The commands that change the file system, each case in a folder of its own ("@" in a path
// stands for that folder).
TEST_F(CommandTest, CommandsThatChangeFilesLoseNothing) {
    const std::string settingsFile = Path("own/kitro.properties");
    const std::string logFolder = Path("own-log");
    // Registered below as one of the service's own paths; its content is checked again later to
    // prove it was not replaced.
    WriteFile("own/kitro.properties", "kitroservice.allowedRoots = /");
    fs::create_directory(logFolder);
    UseRoots({}, {settingsFile, logFolder});
    // umask can only be read by setting it, so it is set to 0 and put back at once. The mask gives
    // the modes the copies should have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // Relative paths, which must be refused, would land here.
    const fs::path workingFolder = fs::current_path();
    // Put back after the last case.
    fs::current_path(root_);

    using Check = std::function<void(const fs::path&)>;
    const auto content = [](const fs::path& file) {
        std::ifstream stream(file);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    };
    const auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    // Builds an injected failure that returns error for the named system call, on entry name
    // onName or on any name when onName is empty, and 0 for every other call.
    const auto failCall = [](const char* failing, const char* onName, int error) {
        return [=](const char* call, const std::string& name) {
            return std::strcmp(call, failing) == 0 && (*onName == '\0' || name == onName) ? error
                                                                                          : 0;
        };
    };
    const auto entries = [](const fs::path& folder) {
        return std::distance(fs::directory_iterator(folder), {});
    };
    // The one temporary entry of a copy left in folder.
    const auto onlyTemporaryIn = [](const fs::path& folder) {
        fs::path found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".kitro-copy-", 0) == 0) {
                EXPECT_TRUE(found.empty()) << entry.path();
                found = entry.path();
            }
        }
        return found;
    };
    // A folder the service cannot copy whole: a FIFO is refused, after a file was copied.
    const auto treeWithFifo = [&](const fs::path& d) {
        write(d / "tree/a-file", "x");
        ASSERT_EQ(::mkfifo((d / "tree/fifo").c_str(), 0600), 0);
    };
    // Throws instead of returning an error number, to check that the request is still answered.
    const auto throwing = [](const char*, const std::string&) -> int {
        throw std::runtime_error("the file layer failed");
    };
    struct Case {
        const char* what;
        const char* request;
        std::string source;
        std::string destination;
        bool expected;
        Check prepare;
        Check verify;
        // Null means no call is made to fail.
        file_calls::Fault fault = nullptr;
    };
    std::vector<Case> cases = {
        {"a file replaces a file", "CopyFile", "@/source", "@/old", true,
         [&](const fs::path& d) { write(d / "source", "new"), write(d / "old", "old"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old"), "new");
             // The folder holds only source and old; a leftover temporary would make 3.
             EXPECT_EQ(std::distance(fs::directory_iterator(d), {}), 2) << "no temporary left";
         }},
        {"a directory destination is replaced by a file", "CopyFile", "@/source", "@/old", true,
         [&](const fs::path& d) { write(d / "source", "new"), write(d / "old/inner", "x"); },
         [&](const fs::path& d) { EXPECT_EQ(content(d / "old"), "new"); }},
        {"a link is replaced, never written through", "CopyFile", "@/source", "@/link", true,
         [&](const fs::path& d) {
             write(d / "source", "new"), write(d / "target", "untouched");
             fs::create_symlink(d / "target", d / "link");
         },
         [&](const fs::path& d) {
             EXPECT_FALSE(fs::is_symlink(d / "link"));
             EXPECT_EQ(content(d / "target"), "untouched");
         }},
        {"a folder is copied with its content", "CopyFile", "@/tree", "@/copy", true,
         [&](const fs::path& d) { write(d / "tree/a/b", "leaf"); },
         [&](const fs::path& d) { EXPECT_EQ(content(d / "copy/a/b"), "leaf"); }},
        {"a file makes no missing folder on the way", "CopyFile", "@/source", "@/no/such/file",
         false, [&](const fs::path& d) { write(d / "source", "new"); },
         [&](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "no")); }},
        {"a blank source", "CopyFile", " ", "@/x", false, nullptr,
         [&](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "x")); }},
        {"a missing source leaves the destination", "CopyFile", "@/missing", "@/old", false,
         [&](const fs::path& d) { write(d / "old", "old"); },
         [&](const fs::path& d) { EXPECT_EQ(content(d / "old"), "old"); }},
        {"a folder is never copied into itself", "CopyFile", "@/tree", "@/tree/copy", false,
         [&](const fs::path& d) { write(d / "tree/a", "x"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "tree/a"), "x");
             EXPECT_FALSE(fs::exists(d / "tree/copy"));
         }},
        {"a file is never copied onto itself", "CopyFile", "@/alias", "@/source", false,
         [&](const fs::path& d) {
             write(d / "source", "new");
             fs::create_symlink(d / "source", d / "alias");
         },
         [&](const fs::path& d) { EXPECT_EQ(content(d / "source"), "new"); }},
        {"a destination ending in / receives the source under its own name", "CopyFile", "@/source",
         "@/folder/", true,
         [&](const fs::path& d) { write(d / "source", "new"), write(d / "folder/keep", "k"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "folder/keep"), "k");
             EXPECT_EQ(content(d / "folder/source"), "new");
         }},
        {"the copy stays in place when the old destination cannot be removed", "CopyFile",
         "@/source", "@/old", true,
         [&](const fs::path& d) { write(d / "source", "new"), write(d / "old/stuck", "x"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old"), "new");
             // Removing "stuck" fails with EBUSY, so the old folder cannot go. The copy still
             // takes its place and answers true, while the old folder stays under a temporary
             // name.
             EXPECT_EQ(content(onlyTemporaryIn(d) / "stuck"), "x") << "kept for the next start";
         },
         failCall("unlinkat", "stuck", EBUSY)},
        {"a folder holding a FIFO leaves the folder it would replace", "CopyFile", "@/tree",
         "@/old", false,
         [&](const fs::path& d) { treeWithFifo(d), write(d / "old/precious", "p"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old/precious"), "p");
             // Only tree and old remain: the partial copy was removed.
             EXPECT_EQ(entries(d), 2) << "no temporary left";
         }},
        {"a folder holding a FIFO leaves the file it would replace", "CopyFile", "@/tree", "@/old",
         false, [&](const fs::path& d) { treeWithFifo(d), write(d / "old", "precious"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old"), "precious");
             EXPECT_EQ(entries(d), 2) << "no temporary left";
         }},
        {"a folder replaces a folder", "CopyFile", "@/tree", "@/old", true,
         [&](const fs::path& d) { write(d / "tree/a/b", "leaf"), write(d / "old/gone", "x"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old/a/b"), "leaf");
             EXPECT_FALSE(fs::exists(d / "old/gone"));
             EXPECT_EQ(entries(d), 2) << "no temporary left";
         }},
        {"where entries cannot be exchanged, the old folder is moved aside", "CopyFile", "@/tree",
         "@/old", true,
         [&](const fs::path& d) { write(d / "tree/a/b", "leaf"), write(d / "old/gone", "x"); },
         [&](const fs::path& d) {
             // Every renameat2 call fails with EINVAL, so the old folder is moved aside before the
             // copy takes its place.
             EXPECT_EQ(content(d / "old/a/b"), "leaf");
             EXPECT_EQ(entries(d), 2) << "nothing left aside";
         },
         failCall("renameat2", "", EINVAL)},
        {"and moved back when the copy cannot take its place", "CopyFile", "@/tree", "@/old", false,
         [&](const fs::path& d) { write(d / "tree/a/b", "leaf"), write(d / "old/precious", "p"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old/precious"), "p");
             EXPECT_EQ(entries(d), 2) << "nothing left aside";
         },
         [calls = std::make_shared<int>(0)](const char* call, const std::string& name) {
             if (std::strcmp(call, "renameat2") == 0) {
                 return EINVAL;
             }
             // The copy's rename into place fails; moving the old folder back does not.
             const bool intoPlace = std::strcmp(call, "renameat") == 0 && name == "old";
             // Worked case: the first renameat onto "old" gets EIO, and any later one gets 0, so
             // the old folder can be moved back.
             return intoPlace && ++*calls == 1 ? EIO : 0;
         }},
        {"a folder makes the missing folders of its destination", "CopyFile", "@/tree", "@/new/a/b",
         true, [&](const fs::path& d) { write(d / "tree/a/b", "leaf"); },
         [&](const fs::path& d) {
             // A folder copied to a missing destination becomes that destination, so tree/a/b
             // lands at new/a/b/a/b.
             EXPECT_EQ(content(d / "new/a/b/a/b"), "leaf");
             struct stat status {};
             ASSERT_EQ(::stat((d / "new/a").c_str(), &status), 0);
             // Folders made on the way get 0777 less the umask, for example 0755 under umask 022.
             EXPECT_EQ(status.st_mode & 07777, 0777 & ~mask);
         }},
        {"and of a destination folder ending in /", "CopyFile", "@/tree", "@/missing/", true,
         [&](const fs::path& d) { write(d / "tree/a/b", "leaf"); },
         [&](const fs::path& d) { EXPECT_EQ(content(d / "missing/tree/a/b"), "leaf"); }},
        {"a failed write leaves the old file whole", "CopyFile", "@/source", "@/old", false,
         [&](const fs::path& d) { write(d / "source", "new"), write(d / "old", "old"); },
         [&](const fs::path& d) {
             EXPECT_EQ(content(d / "old"), "old");
             EXPECT_EQ(std::distance(fs::directory_iterator(d), {}), 2) << "no temporary left";
         },
         failCall("write", "", ENOSPC)},
        {"set-uid and set-gid bits are not carried", "CopyFile", "@/program", "@/copy", true,
         [&](const fs::path& d) {
             write(d / "program", "#!");
             ::chmod((d / "program").c_str(), 06775);
         },
         [&](const fs::path& d) {
             struct stat status {};
             ASSERT_EQ(::stat((d / "copy").c_str(), &status), 0);
             // The set-uid and set-gid bits are dropped and the rest is kept less the umask: 06775
             // under umask 022 becomes 0755.
             EXPECT_EQ(status.st_mode & 07777, 0775 & ~mask);
         }},
        {"a relative destination", "CopyFile", "@/source", "kitro-relative-copy", false,
         [&](const fs::path& d) { write(d / "source", "new"); },
         [&](const fs::path&) { EXPECT_FALSE(fs::exists(root_ / "kitro-relative-copy")); }},
        {"the service's settings file is never replaced", "CopyFile", "@/source", settingsFile,
         false, [&](const fs::path& d) { write(d / "source", "new"); },
         [&](const fs::path&) {
             // No allowed roots are set, so only the service's own-path rule keeps this file.
             EXPECT_EQ(content(settingsFile), "kitroservice.allowedRoots = /");
         }},
        {"the service's log folder is never deleted", "DeleteFile", logFolder, "", false, nullptr,
         [&](const fs::path&) { EXPECT_TRUE(fs::is_directory(logFolder)); }},
        {"nor the folder holding its settings file", "DeleteFile", Path("own"), "", false, nullptr,
         [&](const fs::path&) { EXPECT_TRUE(fs::exists(settingsFile)); }},
        {"a link to the log folder is removed as a link", "DeleteFile", "@/tolog", "", true,
         [&](const fs::path& d) { fs::create_symlink(logFolder, d / "tolog"); },
         [&](const fs::path& d) {
             // The link is removed without following it into the log folder.
             EXPECT_FALSE(fs::is_symlink(d / "tolog"));
             EXPECT_TRUE(fs::is_directory(logFolder));
         }},
        {"a relative path is not deleted", "DeleteFile", "kitro-relative", "", false,
         [&](const fs::path&) { fs::create_directory("kitro-relative"); },
         [&](const fs::path&) { EXPECT_TRUE(fs::exists("kitro-relative")); }},
        {"CreateDirectory makes the trimmed path", "CreateDirectory", "  @/made \t", "", true,
         nullptr,
         [&](const fs::path& d) {
             // The blanks around "@/made" are dropped, and a count of one entry shows that no
             // folder with blanks in its name was made.
             EXPECT_TRUE(fs::is_directory(d / "made"));
             EXPECT_EQ(std::distance(fs::directory_iterator(d), {}), 1);
         }},
        {"CreateDirectory refuses a relative path", "CreateDirectory", "kitro-relative-made", "",
         false, nullptr,
         [&](const fs::path&) { EXPECT_FALSE(fs::exists(root_ / "kitro-relative-made")); }},
        {"a failing file layer still gets a reply", "CopyFile", "@/source", "@/copy", false,
         [&](const fs::path& d) { write(d / "source", "new"); }, nullptr, throwing},
    };
    // A full disk, where this machine lets the test mount a small file system of its own.
    const fs::path disk = root_ / "small-disk";
    // Needs the rights to mount, as the fixture's MountSmallDisk requires.
    if (MountSmallDisk(disk)) {
        cases.push_back({"a full disk leaves the folder the copy would replace", "CopyFile",
                         "@/tree", disk.string() + "/old", false,
                         [&](const fs::path& d) {
                             // A 1 MiB file cannot fit on the 256 KiB disk, so the copy runs out
                             // of space partway.
                             write(d / "tree/big", std::string(1024 * 1024, 'b'));
                             write(disk / "old/precious", "p");
                         },
                         [&](const fs::path&) {
                             EXPECT_EQ(content(disk / "old/precious"), "p");
                             // Only old is left on the disk.
                             EXPECT_EQ(entries(disk), 1) << "no temporary left";
                         }});
    } else {
        std::cout << "[ NOTE     ] no small file system could be mounted: full-disk case skipped\n";
    }
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Numbered folders keep the cases apart, so one case's leftovers cannot change another's
        // counts.
        const fs::path folder = root_ / ("case" + std::to_string(++number));
        fs::create_directory(folder);
        const auto expand = [&](std::string path) {
            const std::size_t at = path.find('@');
            // Only the first "@" is replaced.
            return at == std::string::npos ? path : path.replace(at, 1, folder.string());
        };
        if (c.prepare) {
            c.prepare(folder);
        }
        // The failure is active only around the request, so prepare and verify run on real calls.
        file_calls::SetFaultForTesting(c.fault);
        const std::string source = expand(c.source);
        const std::string destination = expand(c.destination);
        // The "throwing" case expects false here, so an exception from the file layer is turned
        // into an answer rather than reaching the test.
        EXPECT_EQ(Results(c.request,
                          {{"srcPath", source.c_str()}, {"destPath", destination.c_str()}},
                          data::True()),
                  c.expected);
        file_calls::SetFaultForTesting(nullptr);
        if (c.verify) {
            c.verify(folder);
        }
    }
    fs::current_path(workingFolder);
}

// A chain of levels folders below path, made through descriptors (its path may be longer than
// any path the system takes).
void MakeDeepTree(const fs::path& path, int levels) {
    // Each level is made and opened relative to a descriptor, so no path handed to the kernel
    // grows with the depth.
    fs::create_directories(path);
    int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The loop stops early when a level cannot be opened, and the assertion below then fails.
    for (int level = 0; level < levels && folder >= 0; ++level) {
        ::mkdirat(folder, "d", 0755);
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    ASSERT_GE(folder, 0);
    ::close(folder);
}

TEST_F(CommandTest, ATreeDeeperThanTheBoundIsRefusedAndTheServiceGoesOn) {
    // One level past the bound, next to a tree exactly at the bound.
    MakeDeepTree(root_ / "deep", kMostFolderLevels + 1);
    MakeDeepTree(root_ / "bounded", kMostFolderLevels);
    WriteFile("old/precious", "p");
    const auto copy = [&](const char* source, const char* destination) {
        return Results("CopyFile", {{"srcPath", Path(source).c_str()},
                                    {"destPath", Path(destination).c_str()}});
    };
    EXPECT_FALSE(copy("deep", "old"));
    // The refused copy leaves the folder it would have replaced.
    EXPECT_EQ(ReadFile("old/precious"), "p");
    EXPECT_FALSE(Results("DeleteFile", {{"srcPath", Path("deep").c_str()}}, data::True()));
    EXPECT_TRUE(fs::exists(root_ / "deep/d"));
    // Only deep, bounded and old remain in root_.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 3) << "no temporary left";
    // The service answers the next request after the refusal.
    EXPECT_TRUE(Results("Exist", {{"srcPath", Path("deep").c_str()}})) << "the next request";

    // A tree exactly at the bound is copied and deleted whole.
    EXPECT_TRUE(copy("bounded", "old"));
    EXPECT_TRUE(Results("DeleteFile", {{"srcPath", Path("old").c_str()}}, data::True()));
    EXPECT_FALSE(fs::exists(root_ / "old"));
}

TEST_F(CommandTest, ArgumentsOfTheWrongKindOrMissingRaise) {
    // A missing srcPath raises NKNullPtr, and a boolean in its place raises NKBadCast.
    EXPECT_THROW(Run("Exist", {}), base::NKNullPtr);
    EXPECT_THROW(Run("Exist", {}, data::True(), "srcPath"), base::NKBadCast);
    EXPECT_THROW(Run("CopyFile", {{"srcPath", "/"}}), base::NKNullPtr);
    try {
        // Request names must match exactly, so "copyfile" is not taken for "CopyFile".
        Run("copyfile", {{"srcPath", "/"}});
        ADD_FAILURE() << "no exception";
    } catch (const base::NKException& exception) {
        EXPECT_STREQ(exception.Message()->UTF8String(), "Unknown request");
    }
}

TEST_F(CommandTest, QuitAndTestConnectionAnswerWithoutPaths) {
    FakeRequest* quit = Run("QuitServer", {});
    EXPECT_EQ(quitCalls_, 1);
    // QuitServer fills "result", not "results", with false and adds nothing else.
    EXPECT_TRUE(quit->Result()->Get(data::MakeLiteral("result"))->Equals(data::False()));
    EXPECT_EQ(quit->Result()->Count(), 1);
    // TestConnection is true only when the effective user is root.
    EXPECT_EQ(Results("TestConnection", {}), ::geteuid() == 0);
}

TEST_F(CommandTest, AllowedRootsKeepCommandsInsideThem) {
    fs::create_directories(root_ / "inside");
    WriteFile("outside/secret", "x");
    // A link inside the root leads to a folder outside it.
    fs::create_symlink(root_ / "outside", root_ / "inside/escape");
    UseRoots({Path("inside")});
    struct Case {
        const char* request;
        std::string path;
        bool expected;
    };
    // Admission is judged on the resolved path, so a ".." step or a link that leads outside is
    // refused, while the command that touches nothing still answers true.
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
    // Neither the delete nor the copy touched the outside file.
    EXPECT_TRUE(fs::exists(root_ / "outside/secret"));
    EXPECT_FALSE(fs::exists(root_ / "inside/copy"));
}

TEST_F(CommandTest, AnAllowedRootThatCannotBeResolvedAdmitsNothing) {
    fs::create_directories(root_ / "inside");
    UseRoots({Path("typo")});
    // A root that cannot be resolved leaves no usable root, so every request is refused, even the
    // acknowledging ones.
    ASSERT_TRUE(policy_->AdmitsNothing());
    EXPECT_EQ(policy_->UnusableRoots().size(), 1u);
    for (const char* request : {"Exist", "CreateDirectory", "addExecPermission"}) {
        EXPECT_FALSE(Results(request, {{"srcPath", Path("made").c_str()}})) << request;
    }
    EXPECT_FALSE(fs::exists(root_ / "made"));

    // With one usable root, the unusable one is set aside and the usable root alone decides.
    UseRoots({Path("inside"), Path("typo")});
    EXPECT_FALSE(policy_->AdmitsNothing());
    EXPECT_TRUE(Results("Exist", {{"srcPath", Path("inside").c_str()}}));
    // The folder is refused because it lies outside the usable root.
    EXPECT_FALSE(Results("CreateDirectory", {{"srcPath", Path("made").c_str()}}));
    EXPECT_FALSE(fs::exists(root_ / "made"));
}

} // namespace
} // namespace kitroservice_testing

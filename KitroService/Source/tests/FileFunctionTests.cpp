// The file functions called directly: the removal rules, their answer when the file layer
// fails, the clean-up of interrupted copies, and link swaps while they work.
#include "CopyJournal.h"
#include "FileCalls.h"
#include "FileSystemFunctions.h"
#include "PathLocation.h"
#include "PathPolicy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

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
    std::string ReadAll(const std::string& relative) const {
        std::ifstream file(root_ / relative);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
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
        EXPECT_EQ(resolution.exists && resolution.walkable, fs::exists(path)) << path;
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
        Path("real/sub/file.txt"),
        Path("abs-link/sub/file.txt"),
        Path("rel-link/file.txt"),
        Path("other/file-link"),
        Path("chain-1/file.txt"),
        Path("chain-1"),
        Path("real/missing/deeper/name"),
        Path("real/missing/../sub/file.txt"),
        Path("abs-link/../other"),
        Path("rel-link/../sub/./file.txt"),
        Path("real/sub/file.txt/below"),
        Path("abs-link/"),
        Path("abs-link/sub/.."),
        "/",
        Path("real//sub/file.txt"),
        Path("real/./sub/file.txt"),
        Path("real/sub/missing-name"),
        Path("real/sub/./file.txt"),
        Path("real/sub/file.txt/../file.txt"),
        Path("real/missing/../missing2/../sub/file.txt"),
        Path("other/file-link/../file-link"),
    };
    for (const std::string& path : paths) {
        ExpectResolvedAsTheLibraryDoes(path);
    }
}

// Whether the kernel refuses links on the way in one call or the folders are opened one at a
// time, a resolved folder is opened only when no link lies on its way.
TEST_F(FileFunctionTest, AResolvedFolderIsOpenedThroughNoLink) {
    fs::create_directories(root_ / "real/sub");
    fs::create_symlink(root_ / "real", root_ / "link");
    for (const int openat2Answer : {0, ENOSYS}) {
        file_calls::SetFaultForTesting([openat2Answer](const char* call, const std::string&) {
            return std::string(call) == "openat2" ? openat2Answer : 0;
        });
        file_calls::Descriptor folder;
        EXPECT_EQ(OpenResolvedFolder(Path("real/sub"), folder), 0) << openat2Answer;
        EXPECT_EQ(OpenResolvedFolder("", folder), 0) << openat2Answer;
        EXPECT_NE(OpenResolvedFolder(Path("link/sub"), folder), 0) << openat2Answer;
        EXPECT_NE(OpenResolvedFolder(Path("link"), folder), 0) << openat2Answer;
    }
}

// "L/x" pairs times below root: each L leads down a chain whose target is nearly as long as the
// kernel takes a path, each x at its bottom back to root, so pairs times 2 links are followed.
std::string ThroughLongLinks(const fs::path& root, int pairs) {
    std::string path = root.string();
    for (int pair = 0; pair < pairs; ++pair) {
        path += "/L/x";
    }
    return path;
}

// Makes L and the chain of folders "d" it leads down, made through descriptors, with x at its
// bottom; answers the chain's bottom below root.
std::string MakeLongLinks(const fs::path& root) {
    std::string chain = "chain";
    fs::create_directory(root / chain);
    int folder = ::open((root / chain).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < (PATH_MAX - 16) / 2 && folder >= 0; ++level) {
        ::mkdirat(folder, "d", 0755);
        const int next = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        chain += "/d";
    }
    EXPECT_EQ(::symlinkat(root.c_str(), folder, "x"), 0);
    ::close(folder);
    fs::create_symlink(chain, root / "L");
    return chain;
}

// The names of an absolute path, as making its folders takes them.
std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& name : fs::path(path).relative_path()) {
        if (!name.empty() && name != ".") {
            names.push_back(name.string());
        }
    }
    return names;
}

// realpath as the reference: its errno, or where the path leads.
std::pair<int, std::string> AsRealpathResolves(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return {errno, ""};
    }
    std::pair<int, std::string> answer{0, resolved};
    std::free(resolved);
    return answer;
}

// The resolution that deleting, copying and making folders stand on answers as realpath does,
// through links, "." and "..", files on the way, a final "/" and loops; making folders stops at
// the deepest leading names that realpath resolves.
TEST_F(FileFunctionTest, APathIsResolvedAsRealpathResolvesIt) {
    Write("real/sub/file.txt", "x");
    fs::create_symlink(root_ / "real", root_ / "abs-link");
    fs::create_symlink("real/sub", root_ / "rel-link");
    fs::create_symlink("sub/file.txt/", root_ / "real/slash-link");
    fs::create_symlink("missing", root_ / "dangling");
    fs::create_symlink("loop-b", root_ / "loop-a");
    fs::create_symlink("loop-a", root_ / "loop-b");
    const std::string paths[] = {
        "/",
        Path("real/sub/file.txt"),
        Path("abs-link/sub/../sub/./file.txt"),
        Path("rel-link/file.txt"),
        Path("rel-link/"),
        Path("rel-link/.."),
        Path("real/sub/file.txt/"),
        Path("real/sub/file.txt/."),
        Path("real/sub/file.txt/.."),
        Path("real/sub/file.txt/more"),
        Path("real/missing/../sub"),
        Path("real/missing/deeper"),
        Path("dangling"),
        Path("dangling/deeper"),
        Path("loop-a"),
        Path("loop-a/deeper"),
        Path("real/slash-link"),
        Path("real/slash-link/more"),
    };
    for (const std::string& path : paths) {
        std::string resolved;
        const int error = ResolveExisting(path, resolved);
        const auto [expectedError, expected] = AsRealpathResolves(path);
        EXPECT_EQ(error, expectedError) << path;
        if (expectedError == 0) {
            EXPECT_EQ(resolved, expected) << path;
        }

        const std::vector<std::string> names = NamesOf(path);
        std::size_t expectedCount = 0;
        std::string expectedLeading = "/";
        int stop = 0;
        for (std::string prefix; expectedCount < names.size(); ++expectedCount) {
            prefix += "/" + names[expectedCount];
            std::string prefixResolved;
            std::tie(stop, prefixResolved) = AsRealpathResolves(prefix);
            if (stop != 0) {
                break;
            }
            expectedLeading = prefixResolved;
        }
        std::size_t count = 0;
        std::string leading;
        EXPECT_EQ(ResolveLeadingNames(names, count, leading), stop == ENOENT ? 0 : stop) << path;
        if (stop == 0 || stop == ENOENT) {
            EXPECT_EQ(count, expectedCount) << path;
            EXPECT_EQ(leading, expectedLeading) << path;
        }
    }
}

// Both walks go through every name of 40 link targets nearly as long as a path may be, and on
// through ".", "..", and missing names after them; a 41st link is one too many.
TEST_F(FileFunctionTest, WalksGoThroughManyLongLinkTargets) {
    Write("real/file.txt", "x");
    const std::string bottom = MakeLongLinks(root_);
    const std::string through38 = ThroughLongLinks(root_, 19);
    const std::string through40 = ThroughLongLinks(root_, 20);
    const std::string file = Path("real/file.txt");
    struct Case {
        std::string path;
        // What ResolveOnce answers, where it finds the path leads and whether that exists.
        int error;
        std::string followed;
        bool exists;
        // What ResolveExisting answers.
        int existingError;
    };
    const Case cases[] = {
        {through40 + "/real/file.txt", 0, file, true, 0},
        {through40 + "/./real/../real/file.txt", 0, file, true, 0},
        {through40 + "/real/none", 0, Path("real/none"), false, ENOENT},
        {through38 + "/L/none/deeper", 0, Path(bottom) + "/none/deeper", false, ENOENT},
        {through40 + "/real/../L", ELOOP, "", false, ELOOP},
        {through40 + "/none/../L", ELOOP, "", false, ENOENT},
    };
    for (const Case& c : cases) {
        const std::string shown = c.path.substr(c.path.size() - 24);
        ResolvedPath resolution;
        EXPECT_EQ(ResolveOnce(c.path, resolution), c.error) << shown;
        if (c.error == 0) {
            EXPECT_EQ(resolution.followed, c.followed) << shown;
            EXPECT_EQ(resolution.exists, c.exists) << shown;
        }
        std::string resolved;
        EXPECT_EQ(ResolveExisting(c.path, resolved), c.existingError) << shown;
        if (c.existingError == 0) {
            EXPECT_EQ(resolved, c.followed) << shown;
        }
    }
    const std::vector<std::string> names = NamesOf(through40 + "/real/none/deeper");
    std::size_t count = 0;
    std::string leading;
    ASSERT_EQ(ResolveLeadingNames(names, count, leading), 0);
    EXPECT_EQ(count, names.size() - 2);
    EXPECT_EQ(leading, Path("real"));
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

TEST_F(FileFunctionTest, EntriesMovedAsideAreSettledAtStart) {
    const std::string back = ".kitro-aside-00000000000000aa";
    const std::string taken = ".kitro-aside-00000000000000bb";
    Write("dest/" + back, "old");
    Write("dest/" + taken, "old");
    Write("dest/replaced", "new");
    Write("dest/keep-me", "keep");
    Write("state/pending-copies/" + back, Path("dest/" + back) + "\nput-back");
    Write("state/pending-copies/" + taken, Path("dest/" + taken) + "\nreplaced");
    // A record that names an entry other than its own is no record.
    Write("state/pending-copies/.kitro-copy-1111111111111111", Path("dest/keep-me"));
    const PathPolicy policy({});
    StartFileOperations(policy, Path("state"));
    EXPECT_EQ(ReadAll("dest/put-back"), "old") << "the copy never took its place";
    EXPECT_EQ(ReadAll("dest/replaced"), "new");
    EXPECT_FALSE(fs::exists(Path("dest/" + back)));
    EXPECT_FALSE(fs::exists(Path("dest/" + taken)));
    EXPECT_EQ(ReadAll("dest/keep-me"), "keep");
    EXPECT_TRUE(fs::is_empty(Path("state/pending-copies")));

    // An old destination that cannot be removed once the copy is in place stays recorded, and
    // the next start removes it.
    Write("source", "new");
    Write("dest/old/stuck", "x");
    file_calls::SetFaultForTesting([](const char* call, const std::string& name) {
        return std::string(call) == "unlinkat" && name == "stuck" ? EBUSY : 0;
    });
    EXPECT_EQ(CopyFileReplacing(policy, Path("source"), Path("dest/old")), kSuccess);
    file_calls::SetFaultForTesting(nullptr);
    EXPECT_EQ(ReadAll("dest/old"), "new");
    EXPECT_FALSE(fs::is_empty(Path("state/pending-copies")));
    StartFileOperations(policy, Path("state"));
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("dest")), {}), 4)
        << "put-back, replaced, keep-me and old";
    EXPECT_TRUE(fs::is_empty(Path("state/pending-copies")));
}

TEST(CopyJournalTest, RecordsAreReadOnlyInTheirOwnForm) {
    const std::string temporary = ".kitro-copy-0123456789abcdef";
    const std::string aside = ".kitro-aside-0123456789abcdef";
    struct Case {
        std::string name;
        std::string text;
        bool valid;
        // The folder read from a valid record.
        std::string folder = {};
    };
    const Case cases[] = {
        {temporary, "/srv/data/" + temporary, true, "/srv/data"},
        {temporary, "/" + temporary, true, ""},
        {aside, "/srv/data/" + aside + "\nreport", true, "/srv/data"},
        {aside, "/" + aside + "\nreport", true, ""},
        // Names that only look like "." or "..", or hold odd bytes, are plain names.
        {temporary, "/.hidden/..data/.../a.b/" + temporary, true, "/.hidden/..data/.../a.b"},
        {temporary, "/my data/\t\xc3\xa9/" + temporary, true, "/my data/\t\xc3\xa9"},
        {".kitro-copy-0123456789ABCDEF", "/srv/.kitro-copy-0123456789ABCDEF", false},
        {".kitro-copy-0123456789abcde", "/srv/.kitro-copy-0123456789abcde", false},
        {"report", "/srv/report", false},
        {temporary, "srv/" + temporary, false},
        {temporary, "/srv/other", false},
        {temporary, "/srv/data/" + temporary + "\n", false},
        {temporary, "/srv/a\n/" + temporary, false},
        {temporary, "/srv/a" + std::string(1, '\0') + "/" + temporary, false},
        // Paths the service never writes: an empty, "." or ".." name on the way, or a final "/".
        {temporary, "//" + temporary, false},
        {temporary, "/srv//" + temporary, false},
        {temporary, "/srv/data//" + temporary, false},
        {temporary, "/./" + temporary, false},
        {temporary, "/srv/./" + temporary, false},
        {temporary, "/../" + temporary, false},
        {temporary, "/srv/data/../" + temporary, false},
        {temporary, "/srv/data/" + temporary + "/", false},
        {temporary, "/", false},
        {temporary, "", false},
        {aside, "/srv/data//" + aside + "\nreport", false},
        {aside, "/srv/../" + aside + "\nreport", false},
        {aside, "/srv/data/" + aside + "/\nreport", false},
        {aside, "/srv/data/" + aside, false},
        {aside, "/srv/data/" + aside + "\n", false},
        {aside, "/srv/data/" + aside + "\na/b", false},
        {aside, "/srv/data/" + aside + "\n..", false},
        {aside, "/srv/data/" + aside + "\nx\ny", false},
        {temporary, "/" + std::string(copy_journal::kMostRecordBytes, 'a') + "/" + temporary,
         false},
    };
    for (const Case& c : cases) {
        copy_journal::Record record;
        EXPECT_EQ(copy_journal::ParseRecord(c.name, c.text, record), c.valid)
            << c.name << " " << c.text;
        if (c.valid) {
            EXPECT_EQ(record.folder, c.folder) << c.text;
        }
    }
    copy_journal::Record record;
    ASSERT_TRUE(copy_journal::ParseRecord(aside, "/srv/data/" + aside + "\nreport", record));
    EXPECT_EQ(record.kind, copy_journal::RecordKind::kMovedAside);
    EXPECT_EQ(record.name, aside);
    EXPECT_EQ(record.destinationName, "report");
    ASSERT_TRUE(copy_journal::ParseRecord(temporary, "/" + temporary, record));
    EXPECT_EQ(record.kind, copy_journal::RecordKind::kTemporary);
}

// The service copies with root's rights; for a client that is not root it copies only what the
// client could have read itself.
TEST_F(FileFunctionTest, ACopyGrantsNobodyMoreThanTheSourceDid) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "judging another user's rights takes root";
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    const auto make = [&](const std::string& relative, mode_t mode, gid_t group = 0) {
        Write(relative, "content");
        ASSERT_EQ(::chown(Path(relative).c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(Path(relative).c_str(), mode), 0);
    };
    make("secret", 0600);
    make("readable", 0644);
    make("group-only", 0640, 4242);
    make("tree/open", 0644);
    make("tree/secret", 0600);
    make("closed/open", 0644);
    ::chmod(Path("closed").c_str(), 0700);
    PeerIdentity client;
    client.known = true;
    client.uid = 4241;
    client.gid = 4241;
    PeerIdentity member = client;
    member.groups = {4242};
    const PathPolicy policy({root_.string()});
    struct Case {
        const char* source;
        const PeerIdentity& asker;
        KitroStatus expected;
    };
    const Case cases[] = {
        {"secret", client, kAccessDenied},
        {"readable", client, kSuccess},
        {"group-only", client, kAccessDenied},
        {"group-only", member, kSuccess},
        {"tree", client, kAccessDenied},             // one entry inside is not readable
        {"closed/open", client, kAccessDenied},      // its folder may not be searched
        {"readable", PeerIdentity(), kAccessDenied}, // an asker the kernel could not name
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string copy = Path("copy" + std::to_string(++number));
        EXPECT_EQ(CopyFileReplacing(policy, Path(c.source), copy, c.asker), c.expected) << c.source;
        EXPECT_EQ(fs::exists(copy), c.expected == kSuccess) << c.source;
    }
    for (const char* source : {"secret", "tree", "closed/open"}) {
        EXPECT_EQ(CopyFileReplacing(policy, Path(source), Path("by-root"), ProcessIdentity()),
                  kSuccess)
            << source;
        DeletePath(policy, Path("by-root"));
    }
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
        {"inside/out", false},
        {"inside/out/x", false},
        {"inside/chain", false},
        {"inside/chain/x", false},
        {"inside/in", true},
        {"inside/in/x", true},
        // Climbing out of a missing folder reaches a folder that exists, whose links lead on.
        {"inside/none/../out", false},
        {"inside/none/more/../../out/x", false},
        {"inside/none/../in", true},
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
    // Names that exist only outside: no test may answer true for them.
    Write("outside/secret/hidden_file", "secret");
    fs::create_directory(outside / "secret/hidden_dir");
    fs::create_symlink("f0", outside / "secret/hidden_link");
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
    int trueAnswers = 0;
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
        for (const fs::path& place : places) {
            const std::string hidden = (place / "hidden_").string();
            const KitroStatus answers[] = {
                CheckExists(policy, hidden + "dir/"),
                CheckIsDirectory(policy, hidden + "dir"),
                CheckDirectoryEmpty(policy, hidden + "dir"),
                CheckExists(policy, hidden + "file"),
                CheckExists(policy, hidden + "dir/../hidden_file"),
                CheckIsFile(policy, hidden + "file"),
                CheckIsLink(policy, hidden + "link"),
            };
            trueAnswers += std::count_if(std::begin(answers), std::end(answers),
                                         [](KitroStatus status) { return status >= 0; });
        }
        DeletePath(policy, (inside / "victim").string());
    }
    stop = true;
    swapper.join();

    EXPECT_EQ(trueAnswers, 0) << "a name that exists only outside was seen";
    int secrets = 0;
    for (const auto& entry : fs::directory_iterator(outside / "secret")) {
        if (entry.is_symlink() || entry.is_directory()) {
            continue;
        }
        std::ifstream file(entry.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "secret") << entry.path();
        ++secrets;
    }
    EXPECT_EQ(secrets, 21);
    EXPECT_TRUE(fs::is_empty(outside / "secret/hidden_dir"));
    EXPECT_TRUE(fs::is_symlink(outside / "secret/hidden_link"));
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

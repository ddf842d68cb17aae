// Fuzzes the service's settings and path decisions: the properties text (allowed roots, own
// folders, client user), then the path arguments of the file commands judged by the path
// policy. A path the policy admits must lie inside an allowed root once its ".." and links are
// resolved in a scratch tree that holds links into and out of the root, and the existence and
// folder tests must answer as the kernel resolves the path.
//
// Input: the properties text up to the first zero byte, then values in the wire format, each the
// argument map of one command (a value that is not a map stands for "srcPath"). A path or root
// starting with "%S" names a path in the scratch tree.
#include "../support/FuzzScratchPath.h"

#include "FileOpCommand.h"
#include "FileSystemFunctions.h"
#include "PathLocation.h"
#include "PathPolicy.h"
#include "ServiceSettings.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/Serializer.h"
#include "nkfoundation/tests/comm/MemoryChannel.h"

#include <Poco/Util/PropertyFileConfiguration.h>

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace nkfoundation;
using testing::MemoryChannel;
namespace fs = std::filesystem;

constexpr char kScratchMarker[] = "%S";
// Links followed before a path counts as a loop, as the system counts them.
constexpr int kMaxLinks = 40;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "service_paths: %s\n", why.c_str());
    std::abort();
}

// The scratch tree, made once per process: "root" is the folder meant as an allowed root, with
// links that stay in it, leave it, loop or dangle; "outside" holds links back in.
class ScratchTree {
public:
    ScratchTree() {
        base_ = fs::canonical(fuzz_support::newScratchFolder("kitro-fuzz-paths")).string();
        const fs::path base(base_);
        fs::create_directories(base / "root" / "dir");
        fs::create_directories(base / "root" / "own");
        fs::create_directories(base / "outside" / "sub");
        std::ofstream(base / "root" / "file") << "in";
        std::ofstream(base / "root" / "dir" / "inner") << "in";
        std::ofstream(base / "outside" / "secret") << "out";
        const std::pair<const char*, std::string> links[] = {
            {"root/in", "dir"},
            {"root/up", ".."},
            {"root/out", "../outside"},
            {"root/abs_out", base_ + "/outside/secret"},
            {"root/deep", "dir/../../outside"},
            {"root/dir/sideways", "../../outside/sub"},
            {"root/loop", "loop"},
            {"root/dangling", "../outside/missing"},
            {"root/file_link", "file"},
            {"outside/back", "../root"},
            {"outside/back_deep", base_ + "/root/dir"},
            {"root2", "root"},
        };
        for (const auto& [name, target] : links) {
            fs::create_symlink(target, base / name);
        }
    }
    ~ScratchTree() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // A leading marker replaced by the tree's folder.
    std::string Expand(const std::string& path) const {
        return path.compare(0, 2, kScratchMarker) == 0 ? base_ + path.substr(2) : path;
    }

private:
    std::string base_;
};

const ScratchTree& Tree() {
    static ScratchTree* tree = new ScratchTree();
    static const bool removedAtExit = std::atexit([] { delete tree; }) == 0;
    (void)removedAtExit;
    return *tree;
}

std::vector<std::string> NamesOf(const std::string& path) {
    std::vector<std::string> names;
    std::istringstream parts(path);
    for (std::string name; std::getline(parts, name, '/');) {
        names.push_back(name);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) {
        path += "/" + name;
    }
    return path.empty() ? "/" : path;
}

// Where an absolute path leads, resolved one name at a time as the system walks it: ".." leaves
// the folder reached so far, a link is replaced by its target (the last name only when
// followLast, or when "/" or "." follows it). Past a missing entry or a file the rest is applied
// as written, until a ".." climbs back above it to a folder that exists. Empty for a loop of
// links.
std::string Resolve(const std::string& path, bool followLast) {
    std::vector<std::string> pending = NamesOf(path);
    if (!path.empty() && path.back() == '/') {
        pending.push_back(".");
    }
    std::reverse(pending.begin(), pending.end());
    std::vector<std::string> done;
    // The depth of the first name that is missing or not a folder; from there on names are
    // applied as written.
    std::size_t writtenFrom = SIZE_MAX;
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            if (!done.empty()) {
                done.pop_back();
            }
            if (done.size() < writtenFrom) {
                writtenFrom = SIZE_MAX;
            }
            continue;
        }
        done.push_back(name);
        struct stat status {};
        if (done.size() >= writtenFrom || ::lstat(Joined(done).c_str(), &status) != 0) {
            writtenFrom = std::min(writtenFrom, done.size());
            continue;
        }
        if (S_ISLNK(status.st_mode) && (followLast || !pending.empty())) {
            if (++links > kMaxLinks) {
                return std::string();
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlink(Joined(done).c_str(), target, sizeof target);
            done.pop_back();
            const std::string text(target, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
            if (!text.empty() && text[0] == '/') {
                done.clear();
            }
            std::vector<std::string> targetNames = NamesOf(text);
            pending.insert(pending.end(), targetNames.rbegin(), targetNames.rend());
        } else if (!S_ISDIR(status.st_mode) && !pending.empty()) {
            writtenFrom = done.size();
        }
    }
    return Joined(done);
}

// The allowed roots as the oracle sees them: each absolute root that resolves to a folder.
std::vector<std::string> UsableRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> usable;
    for (const std::string& root : roots) {
        char resolved[PATH_MAX];
        struct stat status {};
        if (!root.empty() && root[0] == '/' && ::realpath(root.c_str(), resolved) != nullptr &&
            ::stat(resolved, &status) == 0 && S_ISDIR(status.st_mode)) {
            usable.emplace_back(resolved);
        }
    }
    return usable;
}

bool InsideOne(const std::string& resolved, const std::vector<std::string>& roots) {
    for (const std::string& root : roots) {
        if (root == "/" || (resolved.compare(0, root.size(), root) == 0 &&
                            (resolved.size() == root.size() || resolved[root.size()] == '/'))) {
            return !resolved.empty();
        }
    }
    return false;
}

// The client user must be the user named: a plain decimal number in range is taken as it is, a
// name as the user database has it; anything else leaves only root.
void CheckClientUser(const std::string& text, const ServiceSettings& settings) {
    std::istringstream stream(text);
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> properties(
        new Poco::Util::PropertyFileConfiguration(stream));
    const std::string user = properties->getString("kitroservice.clientUser", "");
    if (user.empty()) {
        return;
    }
    uid_t expected = 0;
    if (user.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long number = user.size() <= 19 ? std::stoull(user) : ULLONG_MAX;
        expected = number < static_cast<uid_t>(-1) ? static_cast<uid_t>(number) : 0;
    } else if (const struct passwd* entry = ::getpwnam(user.c_str())) {
        expected = entry->pw_uid;
    }
    if (settings.clientUser != expected) {
        Fail("client user \"" + user + "\" read as " + std::to_string(settings.clientUser));
    }
}

// A command's request holding only its arguments.
class ArgumentsRequest final : public ncomm::INCHost::IRequest {
public:
    explicit ArgumentsRequest(data::INKMap* args)
        : args_(Ref<data::INKMap>::RetainOf(args)), result_(data::CreateMutableMap(2)) {}

    ncomm::NCHost* Host() const override { return nullptr; }
    data::INKString* Name() const override { return data::MakeLiteral("Exist"); }
    data::INKMap* Args() const override { return args_.get(); }
    data::INKMutableMap* Result() const override { return result_.get(); }
    bool Succeeded() const override { return true; }
    IRequest* SetError(const base::INKException&) override { return this; }
    void SetProgress(const data::INKString*, double) override {}

private:
    Ref<data::INKMap> args_;
    Ref<data::MutableMap> result_;
};

data::INKMap* ArgumentsOf(INKType* value) {
    if (auto* map = dynamic_cast<data::INKMap*>(value)) {
        return map;
    }
    return data::MakeMapOf(data::MakeLiteral("srcPath"), value);
}

// The path argument of a command, or false when the command would refuse its arguments.
bool PathOf(data::INKMap* args, std::string& path) {
    auto request = Ref<ArgumentsRequest>::Adopt(new ArgumentsRequest(args));
    try {
        BooleanArgument(request.get(), "forceDelete");
    } catch (const base::INKException&) {
        // Only the file deletion needs it.
    }
    try {
        path = PathArgument(request.get(), "srcPath");
    } catch (const base::INKException&) {
        return false;
    }
    if (path.find('\0') != std::string::npos) {
        Fail("a path argument holds a zero byte");
    }
    return true;
}

// Every way the file commands judge a path: a path they let through must lead into a root.
void CheckPath(const PathPolicy& policy, const std::vector<std::string>& roots,
               const std::string& path) {
    const auto require = [&](bool inside, const char* decision) {
        if (!inside) {
            Fail(std::string(decision) + " lets through \"" + path + "\", which leads to \"" +
                 Resolve(path, true) + "\" (as written \"" + Resolve(path, false) + "\")");
        }
    };
    const bool inside = InsideOne(Resolve(path, true), roots);
    const bool entryInside = InsideOne(Resolve(path, false), roots);
    if (policy.Admits(path)) {
        require(inside && entryInside, "Admits");
    }
    for (const LastName last : {LastName::kKept, LastName::kFollowed}) {
        PathLocation location;
        if (!path.empty() && path[0] == '/' && Locate(path, last, location) == 0 &&
            policy.Contains(location.Path())) {
            require(last == LastName::kKept ? entryInside : inside, "Locate and Contains");
        }
    }
    const KitroStatus exists = CheckExists(policy, path);
    const KitroStatus listed = CheckDirectoryEmpty(policy, path);
    if (exists == kitro_status::kSuccess || exists == kitro_status::kNotFound ||
        listed == kitro_status::kSuccess || listed == kitro_status::kDirectoryNotEmpty) {
        const std::size_t first = path.find_first_not_of(" \t\n\v\f\r");
        const std::size_t end = path.find_last_not_of(" \t\n\v\f\r");
        const std::string trimmed = path.substr(first, end - first + 1);
        require(InsideOne(Resolve(trimmed, true), roots), "CheckExists or CheckDirectoryEmpty");
        // Nothing here changes the tree, so both answer just as the kernel resolves the path.
        struct stat status {};
        if ((exists == kitro_status::kSuccess || exists == kitro_status::kNotFound) &&
            (exists == kitro_status::kSuccess) != (::stat(trimmed.c_str(), &status) == 0)) {
            Fail("CheckExists answers " + std::to_string(exists) + " for \"" + trimmed +
                 "\", which the kernel does not resolve alike");
        }
        if ((listed == kitro_status::kSuccess || listed == kitro_status::kDirectoryNotEmpty) &&
            (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))) {
            Fail("CheckDirectoryEmpty lists \"" + path + "\", not a folder to the kernel");
        }
    }
}

Ref<io::Serializer> SerializerOver(MemoryChannel* channel) {
    auto reader = io::CreateBufferedReader(channel, 64);
    auto writer = io::CreateBufferedWriter(channel, 64);
    return io::CreateSerializer(reader.get(), writer.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ScratchTree& tree = Tree();
    const uint8_t* end = data + size;
    const uint8_t* zero = std::find(data, end, 0);
    const std::string text(data, zero);

    std::vector<std::string> warnings;
    ServiceSettings settings = ParseServiceSettings(text, warnings);
    CheckClientUser(text, settings);
    for (std::string& root : settings.allowedRoots) {
        root = tree.Expand(root);
    }
    const PathPolicy policy(settings.allowedRoots, {tree.Expand(settings.logDirectory),
                                                    tree.Expand(settings.socketDirectory)});
    const std::vector<std::string> roots = UsableRoots(settings.allowedRoots);
    if (policy.AdmitsNothing() != (!settings.allowedRoots.empty() && roots.empty())) {
        Fail("the policy and the oracle disagree on whether any root can be used");
    }
    if (settings.allowedRoots.empty() || zero == end) {
        return 0; // without roots every path is admitted by design
    }

    base::AutoReleaseScope pool;
    auto channel =
        Ref<MemoryChannel>::Adopt(new MemoryChannel(std::vector<uint8_t>(zero + 1, end)));
    auto serializer = SerializerOver(channel.get());
    try {
        for (;;) {
            std::string path;
            if (PathOf(ArgumentsOf(serializer->Read()), path)) {
                CheckPath(policy, roots, tree.Expand(path));
            }
        }
    } catch (const base::INKException&) {
        // The end of the input, or a malformed value.
    }
    return 0;
}

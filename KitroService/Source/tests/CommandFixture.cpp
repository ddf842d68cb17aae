/*
 * Gives each test a private temporary folder and a command registry built the way the service
 * builds it, then feeds requests through the delegate as the request host would. SetUp makes the
 * folder and a registry that admits every path, and UseRoots rebuilds the policy, registry and
 * delegate whenever a test needs other roots. Run builds the argument map from UTF-8 strings and
 * hands a FakeRequest to the delegate, so exceptions raised by a command reach the test. Results
 * reads the "results" boolean from the request's result map. TearDown clears any injected
 * file-call failure, detaches the mounts the test made and removes the folder.
 */
#include "CommandFixture.h"

#include "FileCalls.h"

#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/util/INKEncoding.h>

#include <stdlib.h>
#include <sys/mount.h>

#include <fstream>
#include <sstream>

using namespace nkfoundation;

namespace kitroservice_testing {

namespace {

// The explicit byte count keeps every byte of the text, including a zero byte.
data::INKString* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

} // namespace

// The name and arguments are copied; the result starts as a fresh mutable map that the commands
// fill.
FakeRequest::FakeRequest(data::INKString* name, data::INKMap* args)
    : name_(name->Copy()), args_(Ref<data::INKMap>::Adopt(args->CopyOwned())),
      result_(data::CreateMutableMap(4)) {}

void CommandTest::SetUp() {
    char pattern[] = "/tmp/kitro-commands-XXXXXX";
    // Made canonical so that root_, and every path or allowed root built from it, holds no link or
    // relative step.
    root_ = fs::canonical(::mkdtemp(pattern));
    // With no roots, the starting registry admits any absolute path.
    UseRoots({});
}

void CommandTest::TearDown() {
    // Cleared first, so that an injected failure left by a failing test cannot reach the cleanup
    // or the next test.
    file_calls::SetFaultForTesting(nullptr);
    for (const fs::path& mount : mounts_) {
        ::umount2(mount.c_str(), MNT_DETACH);
    }
    // Restores the owner's rights on root_ itself, so that remove_all can enter it after a test
    // took them away.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
}

bool CommandTest::MountSmallDisk(const fs::path& at) {
    // The folder is made even when mounting then fails, and stays for TearDown to remove.
    fs::create_directory(at);
    // Mounting a tmpfs needs administrator rights; without them this returns false and the caller
    // skips its case.
    if (::mount("kitro-test-disk", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=256k,mode=0755") != 0) {
        return false;
    }
    // Recorded as soon as the mount succeeds, so TearDown detaches it even if the next step fails.
    mounts_.push_back(at);
    // Private: the mount is never propagated to another mount namespace.
    ::mount(nullptr, at.c_str(), nullptr, MS_PRIVATE, nullptr);
    return true;
}

void CommandTest::UseRoots(const std::vector<std::string>& roots,
                           const std::vector<std::string>& own) {
    // The policy is made before the registry that is built from it; each call replaces all three
    // members.
    policy_ = std::make_unique<PathPolicy>(roots, own);
    // The registry's quit action only counts, so a QuitServer request can be checked without
    // stopping anything.
    registry_ = BuildCommandRegistry(*policy_, [this] { ++quitCalls_; });
    delegate_ = Ref<Delegate>::Adopt(new Delegate(registry_));
}

FakeRequest* CommandTest::Run(const std::string& name,
                              std::initializer_list<std::pair<const char*, const char*>> args,
                              INKType* extra, const char* extraKey) {
    data::MutableMap* map = data::MakeMutableMap(4);
    for (const auto& [key, value] : args) {
        map->Put(Text(key), Text(value));
    }
    if (extra != nullptr) {
        map->Put(Text(extraKey), extra);
    }
    // The request is left to AutoRelease, so the caller uses the pointer without owning it.
    auto* request = AutoRelease(Ref<FakeRequest>::Adopt(new FakeRequest(Text(name), map)));
    // Any exception from the command leaves Run here, which is what the EXPECT_THROW checks rely
    // on.
    delegate_->HandleRequest(request);
    return request;
}

bool CommandTest::Results(const std::string& name,
                          std::initializer_list<std::pair<const char*, const char*>> args,
                          INKType* forceDelete) {
    FakeRequest* request = Run(name, args, forceDelete);
    // A result that is missing or not a boolean gives null, which is reported as a failure and
    // then read as false.
    auto* value = dynamic_cast<data::INKBool*>(request->Result()->Get(Text("results")));
    EXPECT_NE(value, nullptr) << name;
    return value != nullptr && value->BoolValue();
}

void CommandTest::WriteFile(const std::string& relative, const std::string& content) const {
    fs::create_directories((root_ / relative).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, and it truncates an
    // existing file.
    std::ofstream(root_ / relative) << content;
}

std::string CommandTest::ReadFile(const std::string& relative) const {
    std::ifstream file(root_ / relative);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string.
    text << file.rdbuf();
    return text.str();
}

} // namespace kitroservice_testing

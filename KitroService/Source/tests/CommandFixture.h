// A private folder to work in and a way to run the service's commands on requests made in the
// test, as the request host would.
#pragma once

#include "CommandRegistry.h"
#include "PathPolicy.h"

#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/data/Map.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kitroservice_testing {

namespace fs = std::filesystem;

// A request as the request host builds it: a name, arguments and an empty result map.
class FakeRequest final : public nkfoundation::ncomm::INCHost::IRequest {
public:
    FakeRequest(nkfoundation::data::INKString* name, nkfoundation::data::INKMap* args);

    nkfoundation::ncomm::NCHost* Host() const override { return nullptr; }
    nkfoundation::data::INKString* Name() const override { return name_.get(); }
    nkfoundation::data::INKMap* Args() const override { return args_.get(); }
    nkfoundation::data::INKMutableMap* Result() const override { return result_.get(); }
    bool Succeeded() const override { return true; }
    FakeRequest* SetError(const nkfoundation::base::INKException&) override { return this; }
    void SetProgress(const nkfoundation::data::INKString*, double) override {}

private:
    nkfoundation::Ref<nkfoundation::data::INKString> name_;
    nkfoundation::Ref<nkfoundation::data::INKMap> args_;
    nkfoundation::Ref<nkfoundation::data::MutableMap> result_;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the registry with these allowed roots (none: every path) and service's own paths.
    void UseRoots(const std::vector<std::string>& roots, const std::vector<std::string>& own = {});

    // Runs a request through the delegate; string arguments come as "key", "value" pairs, and
    // one more argument of any kind may follow (by default "forceDelete").
    FakeRequest* Run(const std::string& name,
                     std::initializer_list<std::pair<const char*, const char*>> args,
                     nkfoundation::INKType* extra = nullptr, const char* extraKey = "forceDelete");
    // The "results" boolean of a request's result; fails the test when missing.
    bool Results(const std::string& name,
                 std::initializer_list<std::pair<const char*, const char*>> args,
                 nkfoundation::INKType* forceDelete = nullptr);

    // Mounts a small file system of the test's own (256 KiB, private, unmounted at the end) on
    // a new folder at; false where this machine does not allow it.
    bool MountSmallDisk(const fs::path& at);

    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;

    fs::path root_;
    int quitCalls_ = 0;
    std::unique_ptr<PathPolicy> policy_;

private:
    nkfoundation::base::AutoReleaseScope pool_;
    std::vector<fs::path> mounts_;
    CommandRegistry registry_;
    nkfoundation::Ref<Delegate> delegate_;
};

} // namespace kitroservice_testing

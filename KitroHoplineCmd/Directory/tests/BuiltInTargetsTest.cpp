// Known targets that run without being installed.
#include "DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace directory_test {
namespace {

using VoObjects::Hopline::ConnectorServices;
using VoObjects::Hopline::Services;

// Endpoints that answer, as the transport would tell.
class RunningEndpoints : public Services {
public:
    static std::set<std::string> answering;
    bool probe(const SoString&, int32_t, const SoString& target, const char*) override {
        return answering.count(target.data()) > 0;
    }
};
std::set<std::string> RunningEndpoints::answering;

// Records what it is asked to add (and, like the directories of this system, adds nothing).
class RecordingDirectory : public MemoryDirectory {
public:
    std::vector<std::string> added;
    bool addTarget(const char* specifier, const char* path, int32_t, int32_t, bool flag) override {
        added.push_back(std::string(specifier) + "|" + path + "|" + (flag ? "true" : "false"));
        return false;
    }
};

class BuiltInTargets : public testing::Test {
protected:
    BuiltInTargets() : locale_("LC_ALL", "de_DE.UTF-8"), services_(&directory_) {
        VoObjects::Hopline::plugServices(&services_);
    }
    ~BuiltInTargets() override {
        VoObjects::Hopline::plugServices(nullptr);
        RunningEndpoints::answering.clear();
    }

    ScopedEnvironment locale_;
    RecordingDirectory directory_;
    ConnectorServices<RunningEndpoints> services_;
};

TEST_F(BuiltInTargets, ReportsKnownTargetsThatRunWithoutBeingInstalled) {
    directory_.records = {record("tavrel-10.0-de_de", "/opt/tavrel"),
                          record("gessa-3.0", "/opt/gessa")};
    RunningEndpoints::answering = {
        "harvo-2.0#thread",         // running, not installed
        "sorvin-5.0-en_us",         // answers as itself, in a locale the directory cannot change
        "tavrel-10.0-de_de#thread", // running in the user's locale, but installed
        "gessa-3.0#thread",         // running, but installed
    };
    EXPECT_TRUE(directory_.refresh(true));
    EXPECT_EQ(directory_.added, (std::vector<std::string>{"sorvin-5.0-en_us|(running)|true",
                                                          "harvo-2.0|(running)|true"}));
    EXPECT_EQ(directory_.targetCount(), 2) << "nothing is added to the directory itself";
}

TEST_F(BuiltInTargets, FindsNothingWhenNoKnownTargetRuns) {
    RunningEndpoints::answering = {"ulmon-1.0#thread"};
    EXPECT_FALSE(directory_.addRunningBuiltIns());
    EXPECT_TRUE(directory_.added.empty());
}

} // namespace
} // namespace directory_test

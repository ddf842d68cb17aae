// The extension tool's form of the database directory: an unlocked list filled through the
// linked library, records starting at version 0.0, no launch-path query, and failures thrown
// while reading passed on.
#include "DirectoryTestSupport.h"
#include "FaultyDatabase.h"

#include "Directory/StandalonePCDConnector.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace directory_test {
namespace {

using orvex_melq::fixture::TemporaryStore;
using StandaloneList = VoObjects::Hopline::Standalone::HLConnectorAppInfoList;
using VoObjects::Hopline::Standalone::PCDConnector;

// What one fill gives: the list and the group texts, which the caller owns.
struct Filled {
    StandaloneList list;
    SoVector<SoString> groups;
    // The vector holds pointers to the group texts, and removeAt hands each one back to be
    // deleted, from the last one down.
    ~Filled() {
        while (groups.count() > 0) {
            delete groups.removeAt(groups.count() - 1);
        }
    }
    std::vector<std::string> specifiers() const {
        std::vector<std::string> all;
        HLConnectorAppInfo info;
        // copyAt returns false past the last record, which ends the loop.
        for (int32_t i = 0; list.copyAt(i, info); ++i) {
            all.push_back(info.Specifier.data());
        }
        return all;
    }
};

// Built without a database binding, the connector fills through the linked library.
TEST(StandaloneDirectory, FillsFromTheSampleStore) {
    TemporaryStore store;
    store.importFile(orvex_melq::fixture::sampleFixturePath());
    PCDConnector directory(true, 1);
    Filled filled;
    ASSERT_TRUE(directory.fillList(filled.list, filled.groups));
    // ulmon-2.0 has only a launch path, which this form does not ask for.
    EXPECT_EQ(filled.specifiers(),
              (std::vector<std::string>{"kitro-7.0", "tavrel-10.0", "harvo-2.0"}));
    ASSERT_EQ(filled.groups.count(), 2);
    EXPECT_STREQ(filled.groups.Get(0)->data(), "vy/3/harvo-2.0");

    HLConnectorAppInfo kitro;
    ASSERT_TRUE(filled.list.copyOut("kitro-7.0", kitro));
    EXPECT_STREQ(kitro.Path.data(), "/opt/orvex/Kitro 7.0/Kitro.exe");
    EXPECT_EQ(kitro.HoplineVersion, 2.0) << "read from its key";
    HLConnectorAppInfo harvo;
    ASSERT_TRUE(filled.list.copyOut("harvo-2.0", harvo));
    EXPECT_EQ(harvo.HoplineVersion, 0.0) << "no key: the tool's records start at 0.0";
    EXPECT_STREQ(harvo.Path.data(), "/opt/orvex/Kitro 7.0/Kitro.exe");

    // After a successful fill the store's modification time is known, so it is above 0.
    EXPECT_STREQ(directory.domainName().data(), "PCD");
    EXPECT_GT(directory.lastModificationTime(), 0u);
}

// A second fill into the same list and group vector replaces both, so one group text is left and
// not two. tool-1.0's configuration file "/opt/tool/krev/app.xml" with basename "Tool" gives
// "/opt/tool/Tool.exe", and the product's launch path is not used.
TEST(StandaloneDirectory, RefillingReplacesTheEarlierContents) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    store.addApplicationEntry("groups", {{"Group000", "/orvex/hopline/groups/vy/3/kitro-7.0"}});
    PCDConnector directory(true, 1);
    Filled filled;
    ASSERT_TRUE(directory.fillList(filled.list, filled.groups));
    store.addApplicationEntry("tool-1.0", {{"ExecutableBasename", "Tool"}});
    store.addProduct(
        "{0000-TOOL}",
        {{"KREVConfigPath", "/opt/tool/krev/app.xml"}, {"HoplineCode", "/orvex/hopline/tool-1.0"}},
        "/opt/launch/ignored");
    ASSERT_TRUE(directory.fillList(filled.list, filled.groups));
    EXPECT_EQ(filled.specifiers(), (std::vector<std::string>{"kitro-7.0", "tool-1.0"}));
    EXPECT_EQ(filled.groups.count(), 1);
    HLConnectorAppInfo tool;
    ASSERT_TRUE(filled.list.copyOut("tool-1.0", tool));
    EXPECT_STREQ(tool.Path.data(), "/opt/tool/Tool.exe") << "from the configuration file alone";
}

// The store variable points at a file that does not exist, so the fill fails and the modification
// time stays 0.
TEST(StandaloneDirectory, WithoutStoreTheFillFails) {
    TemporaryStore store;
    const ScopedEnvironment missing("ORVEX_MELQ_STORE", store.folder() + "/missing.sqlite");
    PCDConnector directory(true, 1);
    Filled filled;
    EXPECT_FALSE(directory.fillList(filled.list, filled.groups));
    EXPECT_EQ(directory.lastModificationTime(), 0u);
}

// faulty is declared before directory so that it outlives the connector that holds it. Reading
// kitro's Path throws, and fillList lets the runtime_error through instead of returning false.
TEST(StandaloneDirectory, AFailureThrownWhileReadingPassesOn) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    const FaultyDatabase faulty(Fault::ValueThrows, "Path");
    PCDConnector directory(true, 1, faulty);
    Filled filled;
    EXPECT_THROW(directory.fillList(filled.list, filled.groups), std::runtime_error);
}

} // namespace
} // namespace directory_test

// The product list over stores that installers could write but that hold odd entries: names in
// capitals, group values from elsewhere, web addresses. The stores are made with
// orvex-melq-admin from fixture text.
#include "HoplineCmdFixture.h"

#include <fstream>

namespace hoplinecmd_test {
namespace {

class DirectoryStoreTest : public HoplineCmdTest {
protected:
    void SetUp() override {
        HoplineCmdTest::SetUp();
        const std::string settings = root_ + "/kitro.properties";
        std::ofstream(settings) << "directory.web_domain_suffix=.orvex.com\n";
        environment_["KITRO_SETTINGS"] = settings;
    }

    // Imports PCD records of the directory's domain, each "subdomain<TAB>key<TAB>value".
    void importRecords(const std::vector<std::string>& records) {
        const std::string fixture = root_ + "/fixture.tsv";
        std::ofstream text(fixture);
        for (const std::string& record : records) {
            text << "pcd\t1\t" << record << '\n';
        }
        text.close();
        const RunResult imported = runProgram("orvex-melq-admin", {"import", fixture});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
    }
};

std::string listed(const std::string& specifier, const std::string& path) {
    return "<product specifier='" + specifier + "' path='" + path + "' locale='de_DE'/>\n";
}

TEST_F(DirectoryStoreTest, AnEntryNamedOnlyByItsSubdomainIsListedInLowerCase) {
    importRecords({"/orvex/hopline/Tavrel-10.0\tPath\t/opt/tavrel/Tavrel"});
    EXPECT_EQ(run({}).out,
              "<products>\n" + listed("tavrel-10.0", "/opt/tavrel/Tavrel") + "</products>\n");
}

TEST_F(DirectoryStoreTest, GroupValuesOutsideTheGroupsPathAreNoGroups) {
    // Read as groups, these two would put the tool's own application and tavrel-9.0 into one
    // group, and the version-less entry "tavrel" would resolve to that member.
    importRecords({
        "/orvex/hopline/tavrel\tPath\t/opt/tavrel",
        "/orvex/hopline/tavrel-9.0\tPath\t/opt/tavrel-9",
        "/orvex/hopline/tavrel-10.0\tPath\t/opt/tavrel-10",
        "/orvex/hopline/groups\tGroup000\t/etc/passwd-is-not-a-group/3/kitro-7.0",
        "/orvex/hopline/groups\tGroup001\t/etc/passwd-is-not-a-group/3/tavrel-9.0",
    });
    EXPECT_EQ(run({}).out, "<products>\n" + listed("tavrel", "/opt/tavrel-10") +
                               listed("tavrel-9.0", "/opt/tavrel-9") +
                               listed("tavrel-10.0", "/opt/tavrel-10") + "</products>\n");
}

TEST_F(DirectoryStoreTest, WebAddressesInPathAreListedAsTheyAre) {
    importRecords({
        "/orvex/hopline/web-1.0\tPath\thttps://evil.example/start",
        "/orvex/hopline/web-2.0\tPath\thttps://apps.orvex.com/start",
    });
    EXPECT_EQ(run({}).out, "<products>\n" + listed("web-1.0", "https://evil.example/start") +
                               listed("web-2.0", "https://apps.orvex.com/start") + "</products>\n");
}

} // namespace
} // namespace hoplinecmd_test

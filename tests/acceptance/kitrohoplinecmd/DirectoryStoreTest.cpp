// The directory over stores that installers could write but that hold odd entries: names in
// capitals, group values from elsewhere, web addresses, developer overrides beside an executable.
// The stores are made with orvex-melq-admin from fixture text. The product list comes from
// KitroHoplineCmd; launching, which the tool never does, from the test host.
#include "HoplineCmdFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace hoplinecmd_test {
namespace {

std::string binaryPath(const char* name) {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

// The words of the launch probe's record (the folder it ran in, then its arguments), once the
// probe has written it; none after 20 seconds.
std::vector<std::string> awaitProbeRecord(const std::string& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream record(file, std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(record, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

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

// Launching through the messaging library of a host process, with the launch probe standing in
// for the started programs.
class StoreLaunchTest : public DirectoryStoreTest {
protected:
    void SetUp() override {
        DirectoryStoreTest::SetUp();
        environment_["LAUNCH_PROBE_OUT"] = recordFile();
    }
    std::string recordFile() const { return root_ + "/probe-record"; }
    // Starts a host that launches `target`, and gives the line it prints about it.
    std::string launchFromHost(const std::string& target) {
        unlink(recordFile().c_str());
        auto host = startHost({"kitro-7.0", "--launch", target});
        EXPECT_EQ(host->readyLine(), "ready kitro-7.0#thread");
        return host->nextLine();
    }
};

TEST_F(StoreLaunchTest, ADeveloperOverrideCountsOnlyWhenNobodyElseCanChangeIt) {
    for (const char* folder : {"/app", "/dev"}) {
        ASSERT_EQ(mkdir((root_ + folder).c_str(), 0700), 0);
        ASSERT_EQ(symlink(binaryPath("launch_probe").c_str(), (root_ + folder + "/App").c_str()),
                  0);
    }
    importRecords({"/orvex/hopline/app-1.0\tPath\t" + root_ + "/app/App"});
    // A program-information record: the program to start at byte 36 of 370 bytes.
    std::string override(370, '\x01');
    const std::string developerProgram = root_ + "/dev/App";
    override.replace(36, developerProgram.size() + 1, developerProgram + '\0');
    const std::string overrideFile = root_ + "/app/DeveloperApp.pif";
    std::ofstream(overrideFile, std::ios::binary) << override;

    const struct {
        mode_t mode;
        std::string started;
    } cases[] = {{0644, developerProgram}, {0666, root_ + "/app/App"}, {0664, root_ + "/app/App"}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(overrideFile.c_str(), c.mode), 0);
        EXPECT_EQ(launchFromHost("app-1.0"), "launched 1");
        const std::vector<std::string> record = awaitProbeRecord(recordFile());
        ASSERT_GE(record.size(), 2u);
        EXPECT_EQ(record[1], c.started) << std::oct << c.mode;
    }
}

TEST_F(StoreLaunchTest, AWebAddressInPathIsOpenedOnlyOnTheMakersDomain) {
    ASSERT_EQ(mkdir((root_ + "/bin").c_str(), 0700), 0);
    ASSERT_EQ(symlink(binaryPath("launch_probe").c_str(), (root_ + "/bin/xdg-open").c_str()), 0);
    environment_["PATH"] = root_ + "/bin";
    importRecords({
        "/orvex/hopline/web-1.0\tPath\thttps://evil.example/start",
        "/orvex/hopline/web-2.0\tPath\thttps://apps.orvex.com/start",
    });
    EXPECT_EQ(launchFromHost("web-1.0"), "launched 0");
    EXPECT_NE(access(recordFile().c_str(), F_OK), 0) << "nothing was opened";

    EXPECT_EQ(launchFromHost("web-2.0"), "launched 1");
    const std::vector<std::string> record = awaitProbeRecord(recordFile());
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[2].rfind("https://apps.orvex.com/start?sender=", 0), 0u) << record[2];
}

} // namespace
} // namespace hoplinecmd_test

// The launch command: the product's desktop application is looked up in the installed-products
// store and started with the launch value as its only argument.
#include "KitroCmdFixture.h"

#include <orvex_melq_fixture/TemporaryStore.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace kitrocmd_test {
namespace {

using ::testing::IsEmpty;

class LaunchTest : public KitroCmdTest {
protected:
    void SetUp() override {
        KitroCmdTest::SetUp();
        store_ = std::make_unique<orvex_melq::fixture::TemporaryStore>();
        environment_["ORVEX_MELQ_STORE"] = store_->path();
        environment_["KITROCMD_PROBE_OUTPUT"] = probeOutput();
    }
    void TearDown() override {
        store_.reset();
        KitroCmdTest::TearDown();
    }
    static std::string binaryFolder() {
        const char* folder = std::getenv("KITRO_BIN_DIR");
        return folder != nullptr ? folder : ".";
    }
    void registerDesktopApplication(const std::string& entryName,
                                    const std::string& path = binaryFolder() +
                                                              "/kitrocmd_launch_probe") {
        store_->addApplicationEntry(entryName, {{"Specifier", "kitro-7.0"}, {"Path", path}});
    }
    std::string probeOutput() const { return root_ + "/probe.txt"; }
    // What the started program wrote; the tool does not wait for it, so the test does (at most
    // 20 seconds).
    std::string startedWith() const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (std::filesystem::exists(probeOutput())) {
                return readFile(probeOutput());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "(not started)";
    }

    std::unique_ptr<orvex_melq::fixture::TemporaryStore> store_;
};

TEST_F(LaunchTest, StartsTheDesktopApplicationWithTheLocale) {
    registerDesktopApplication("kitro-7.0");
    const RunResult result = run({"/launch", "fr_FR"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_EQ(startedWith(), "1\n[fr_FR]\n");
}

TEST_F(LaunchTest, LaunchAsTheLastWordRunsWithOneEmptyArgumentAfterTheOthers) {
    registerDesktopApplication("kitro-7.0");
    const RunResult result = run({"/list", "others", "/launch"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.err, IsEmpty());
    EXPECT_EQ(linesOf(result.out).front(), "0 extension installed for others");
    EXPECT_EQ(startedWith(), "1\n[]\n");
}

TEST_F(LaunchTest, WithoutAnEntryTheStatusIsMinusOneAndNothingIsPrinted) {
    store_->addApplicationEntry("tavrel-10.0", {{"Path", "/opt/tavrel/tavrel"}});
    for (const std::string& storePath : {store_->path(), root_ + "/no-such-store.db"}) {
        environment_["ORVEX_MELQ_STORE"] = storePath;
        const RunResult result = run({"/launch:en_US", "/verbose"});
        EXPECT_EQ(result.exitCode, 255);
        // Only the error-details line of verbose: the failure set the error flag.
        EXPECT_EQ(linesOf(result.out).size(), 1u);
    }
    EXPECT_FALSE(std::filesystem::exists(probeOutput()));
}

TEST_F(LaunchTest, OnlyAnAbsolutePathToAnExistingFileIsStarted) {
    namespace fs = std::filesystem;
    // A bare name would be found through PATH, which here leads to the probe.
    environment_["PATH"] = binaryFolder() + ":/usr/bin:/bin";
    fs::create_directories(root_ + "/app");
    struct Case {
        std::string path;
        bool started;
    };
    const std::vector<Case> cases = {
        {root_ + "/app/probe-link", true},  {"kitrocmd_launch_probe", false},
        {"./kitrocmd_launch_probe", false}, {root_ + "/app", false},
        {root_ + "/app/missing", false},
    };
    fs::create_symlink(binaryFolder() + "/kitrocmd_launch_probe", root_ + "/app/probe-link");
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        store_ = std::make_unique<orvex_melq::fixture::TemporaryStore>();
        environment_["ORVEX_MELQ_STORE"] = store_->path();
        registerDesktopApplication("kitro-7.0", testCase.path);
        fs::remove(root_ + "/data/Orvex/Kitro ZQ/Log/KTCL.log");
        const RunResult result = run({"/launch", "de_DE"});
        // A path that cannot be started is no failure of the command, and nothing is printed.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_THAT(result.out, IsEmpty());
        if (testCase.started) {
            EXPECT_EQ(startedWith(), "1\n[de_DE]\n");
            // Started through the link, it is named by the link, as the entry gives it.
            EXPECT_EQ(readFile(probeOutput() + ".name"), testCase.path);
            fs::remove(probeOutput());
        } else {
            EXPECT_THAT(toolLog(), ::testing::HasSubstr("Not launching \"" + testCase.path +
                                                        "\": not an absolute path to an "
                                                        "existing regular file"));
        }
    }
    // Nothing was started from the refused entries.
    EXPECT_FALSE(fs::exists(probeOutput()));
}

} // namespace
} // namespace kitrocmd_test

/*
 * Checks the tool's "check_running" command: given a target, it prints one XML element that echoes
 * the target as given together with a response word, exits with 0 and writes nothing to standard
 * error. RunningCheckTest imports the sample fixture into the store before each test, so the
 * targets it names are installed. Tests that need a running target start a test host and wait for
 * its ready line. They compare the tool's whole output with the line built by element, and they
 * stop the host to show the answer change back.
 */
#include "HoplineCmdFixture.h"

namespace hoplinecmd_test {
namespace {

// Builds the exact expected output, trailing newline included; the specifier is copied unchanged,
// so the element carries the target as the caller spelt it, not as it was normalised.
std::string element(const std::string& specifier, const std::string& response) {
    return "<product specifier='" + specifier + "' running_response='" + response + "' />\n";
}

class RunningCheckTest : public HoplineCmdTest {
protected:
    void SetUp() override {
        HoplineCmdTest::SetUp();
        // Every RunningCheckTest case relies on the products this fixture installs, such as the
        // installed version that "tavrel" is normalised to.
        store().importFile(orvex_melq::fixture::sampleFixturePath());
    }
};

TEST_F(RunningCheckTest, TargetsThatDoNotRunGetTheReasonWord) {
    const struct {
        const char* target;
        const char* response;
    } cases[] = {
        {"ulmon-2.0", "ISNOTRUNNING"},
        {"tavrel", "ISNOTRUNNING"}, // normalised to the installed version
        {"nosuch-1.0", "ISNOTINSTALLED"},
        {"", "INVALIDSPEC"},
        // The tool runs under this specifier; it does not answer for the application.
        {"kitro-7.0", "ISNOTRUNNING"},
    };
    // No host runs in this test, so the words alone tell apart a target that is not running, one
    // that is not installed and one that is not a valid specifier.
    for (const auto& c : cases) {
        const RunResult result = run({"check_running", c.target});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, element(c.target, c.response));
        EXPECT_EQ(result.err, "");
    }
}

// Uses the plain fixture without the sample import, so only the entry added here is installed; the
// tool's own specifier, with or without its version, then reads as not installed.
TEST_F(HoplineCmdTest, OwnSpecifierThatIsNotInstalledIsNotInstalled) {
    store().addApplicationEntry("tavrel-10.0",
                                {{"Specifier", "tavrel-10.0"}, {"Path", "/opt/tavrel"}});
    for (const char* target : {"kitro-7.0", "kitro"}) {
        const RunResult result = run({"check_running", target});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, element(target, "ISNOTINSTALLED"));
    }
}

TEST_F(RunningCheckTest, RunningTargetAnswersTheEcho) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    EXPECT_EQ(run({"check_running", "tavrel-10.0"}).out, element("tavrel-10.0", "ECHO_RESPONSE"));
    // A differently cased name still reaches the running host, yet the element keeps the spelling
    // "Tavrel".
    EXPECT_EQ(run({"check_running", "Tavrel"}).out, element("Tavrel", "ECHO_RESPONSE"));
    EXPECT_EQ(run({"check_running", "ulmon-2.0"}).out, element("ulmon-2.0", "ISNOTRUNNING"));
    EXPECT_EQ(host->stop(), 0);
    // Once the host has stopped, the same target reads as not running again.
    EXPECT_EQ(run({"check_running", "tavrel-10.0"}).out, element("tavrel-10.0", "ISNOTRUNNING"));
}

TEST_F(RunningCheckTest, RunningDesktopApplicationAnswersAlthoughTheToolSharesItsSpecifier) {
    // Unlike the "kitro-7.0" case above, a host that really runs under the tool's specifier does
    // answer the echo.
    auto host = startHost({"kitro-7.0"});
    ASSERT_EQ(host->readyLine(), "ready kitro-7.0#thread");
    EXPECT_EQ(run({"check_running", "kitro-7.0"}).out, element("kitro-7.0", "ECHO_RESPONSE"));
}

TEST_F(RunningCheckTest, InstanceFromTheHostsCommandLineNamesItsEndpoint) {
    // "-instance 2" makes the host's endpoint "ulmon_2-2.0", so the plain "ulmon-2.0" finds
    // nothing running.
    auto host = startHost({"ulmon-2.0", "-instance", "2"});
    ASSERT_EQ(host->readyLine(), "ready ulmon_2-2.0#thread");
    EXPECT_EQ(run({"check_running", "ulmon_2-2.0"}).out, element("ulmon_2-2.0", "ECHO_RESPONSE"));
    EXPECT_EQ(run({"check_running", "ulmon-2.0"}).out, element("ulmon-2.0", "ISNOTRUNNING"));
}

TEST_F(RunningCheckTest, ArgumentIsWrittenAsWellFormedXml) {
    const RunResult result = run({"check_running", "a\x01-\tc\xff"});
    EXPECT_EQ(result.exitCode, 0);
    // The control byte 0x01 and the invalid byte 0xff each become U+FFFD (bytes EF BF BD), and the
    // tab becomes the reference "&#9;"; the hyphen is kept.
    EXPECT_EQ(result.out, element("a\xef\xbf\xbd-&#9;c\xef\xbf\xbd", "INVALIDSPEC"));
}

TEST_F(RunningCheckTest, AllRunningAppsGetsTheAnswerOfTheLastTarget) {
    auto host = startHost({"harvo-2.0"});
    // With harvo-2.0 the only host running, the answer for "allRunningApps" follows its state: the
    // echo while it runs, not running once it has stopped.
    ASSERT_EQ(host->readyLine(), "ready harvo-2.0#thread");
    EXPECT_EQ(run({"check_running", "allRunningApps"}).out,
              element("allRunningApps", "ECHO_RESPONSE"));
    EXPECT_EQ(host->stop(), 0);
    EXPECT_EQ(run({"check_running", "allRunningApps"}).out,
              element("allRunningApps", "ISNOTRUNNING"));
}

TEST_F(RunningCheckTest, EveryNoticeOfABurstComesBack) {
    auto host = startHost({"tavrel-10.0"});
    ASSERT_EQ(host->readyLine(), "ready tavrel-10.0#thread");
    // 100 messages, each answered with "Received" and "Processed". A message that finds the
    // host's mailslot full waits in the queue instead of being written at once, so only the
    // replies tell that every one arrived.
    const RunResult burst = runHost({"burst", "ulmon-2.0", "tavrel-10.0#main", "100"});
    EXPECT_EQ(burst.exitCode, 0);
    // 100 messages times the two notices each ("Received" and "Processed") gives 200 replies; the
    // delivered count is only checked to be present, since queued messages need not count as
    // written.
    const std::string replies = " replies 200\n";
    EXPECT_EQ(burst.out.rfind("delivered ", 0), 0u) << burst.out;
    EXPECT_TRUE(burst.out.size() > replies.size() &&
                burst.out.compare(burst.out.size() - replies.size(), replies.size(), replies) == 0)
        << burst.out;
    EXPECT_EQ(host->stop(), 0);
}

TEST_F(RunningCheckTest, OtherPairsOfArgumentsPrintNothing) {
    // Only the exact lowercase "check_running" prints anything; other cases, a trailing space or
    // another command print nothing, yet still exit with 0.
    for (const char* command : {"Check_Running", "CHECK_RUNNING", "check_running ", "list"}) {
        const RunResult result = run({command, "kitro-7.0"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "") << command;
    }
}

} // namespace
} // namespace hoplinecmd_test

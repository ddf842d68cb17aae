// The directory's diagnostics records: targets split into installed and running with their
// settings and the running ones' own descriptions, then the groups.
#include "DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace directory_test {
namespace {

// A messaging context in which the own application and tavrel-10.0 run.
class RunningTargets : public VoObjects::Hopline::ConnectorServices<> {
public:
    // Wraps the given directory, and answers the probes and commands that diagnostics sends.
    explicit RunningTargets(HoplineConnector* directory) : ConnectorServices(directory) {}
    bool hasContext() override { return true; }
    SoString ownSpecifier() override { return SoString("kitro-7.0"); }
    // Says yes only for the caller itself and for the exact name tavrel-10.0#thread, so ulmon-2.0
    // counts as not running.
    bool probe(const SoString& caller, int32_t, const SoString& target, const char*) override {
        return target == caller || target == "tavrel-10.0#thread";
    }
    // STATUS gives IDLE for every running target. tavrel gets fixed context and thread records.
    // Any other request would return the "unexpected" record, whose absence from the expected text
    // shows the own application is asked for no description.
    SoString sendCommand(const SoString& target, const char* command, int64_t,
                         const SoString* body) override {
        if (std::string(command) == "STATUS") {
            return SoString("IDLE");
        }
        if (target == "tavrel-10.0" && body != nullptr && *body == "context") {
            // Of these four records only the serial one appears in the expected output, placed
            // under the target's own path; the others are not listed.
            return SoString("/tavrel-10.0;1;Context;x;\n/tavrel-10.0/name;0;Name;tavrel;\n"
                            ";0;Unnamed;x;\n/tavrel-10.0/serial;0;Serial;4;\n");
        }
        if (target == "tavrel-10.0" && body != nullptr && *body == "thread") {
            return SoString("/thread;1;Thread;running;\n");
        }
        return SoString("/unexpected;0;Unexpected;x;\n");
    }
};

TEST(DirectoryDiagnostics, DescribesTargetsAndGroups) {
    MemoryDirectory directory;
    HLConnectorAppInfo kitro = record("kitro-7.0", "/opt/kitro");
    kitro.DisplayName.assign("Orvex Kitro");
    kitro.MessageDigest = false;
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.SupportsQTK = true;
    tavrel.BundleIdentifier.assign("com.orvex.tavrel");
    HLConnectorAppInfo ulmon = record("ulmon-2.0", "/opt/ulmon/Orvex Ulmon.exe");
    ulmon.ExecutableBasename.assign("Orvex Ulmon");
    directory.records = {kitro, tavrel, ulmon};
    // harvo-2.0 has no record, but its group entry is still listed under vy3.
    directory.groupEntries = {"vy/3/tavrel-10.0", "vy/3/harvo-2.0"};
    RunningTargets services(&directory);
    VoObjects::Hopline::plugServices(&services);

    SoString out;
    directory.diagnostics(out, "/hopline");
    // Unplugged before the local services and directory go out of scope.
    VoObjects::Hopline::plugServices(nullptr);

    const std::string t = "/hopline/targets";
    const std::string k = t + "/running/kitro-7.0";
    const std::string r = t + "/running/tavrel-10.0";
    const std::string u = t + "/installed/ulmon-2.0";
    // Installed and Running are emitted twice: first with 0, then after the targets with the final
    // counts 1 and 2. A group node is named by its group and version joined, vy and 3 giving vy3.
    // Only tavrel has a Group line, because only it has a group entry. The installed ulmon shows
    // an ExeName made from its basename plus ".exe".
    const std::string expected =
        t + ";1;Targets;3;\n" + t + "/connector;0;Connector;MEMORY;\n" + t +
        "/installed;1;Installed;0;\n" + t + "/running;1;Running;0;\n" +
        // The own application: no description asked of itself.
        k + ";1;kitro-7.0;IDLE;\n" + k + "/path;0;Path;/opt/kitro;\n" + k +
        "/displayname;0;Display Name;Orvex Kitro;\n" + k +
        "/authentication;0;MsgAuthentication;ON;\n" + k + "/digest;0;MsgDigest;OFF;\n" + k +
        "/qtk;0;QTK;OFF;\n" + k + "/status;0;Status;IDLE;\n" +
        // Another running target with its context and thread records.
        r + ";1;tavrel-10.0;IDLE;\n" + r + "/group;0;Group;vy;\n" + r +
        "/path;0;Path;/opt/tavrel;\n" + r + "/displayname;0;Display Name;tavrel;\n" + r +
        "/authentication;0;MsgAuthentication;ON;\n" + r + "/digest;0;MsgDigest;ON;\n" + r +
        "/qtk;0;QTK;ON;\n" + r + "/bundleid;0;BundleID;com.orvex.tavrel;\n" + r +
        "/status;0;Status;IDLE;\n" + r + "/tavrel-10.0/serial;0;Serial;4;\n" + r +
        "/thread;1;Thread;running;\n" +
        // An installed target.
        u + ";1;ulmon-2.0;;\n" + u + "/path;0;Path;/opt/ulmon/Orvex Ulmon.exe;\n" + u +
        "/displayname;0;Display Name;Orvex Ulmon;\n" + u +
        "/authentication;0;MsgAuthentication;ON;\n" + u + "/digest;0;MsgDigest;ON;\n" + u +
        "/qtk;0;QTK;OFF;\n" + u + "/status;0;Status;(not running);\n" + u +
        "/exename;0;ExeName;Orvex Ulmon.exe;\n" +
        // The counts, then the groups.
        t + "/installed;1;Installed;1;\n" + t + "/running;1;Running;2;\n" + t +
        "/groups;1;Groups;2;\n" + t + "/groups/vy3;1;vy3;;\n" + t +
        "/groups/vy3/tavrel-10.0;0;tavrel-10.0;;\n" + t + "/groups/vy3/harvo-2.0;0;harvo-2.0;;\n";
    EXPECT_EQ(std::string(out.data()), expected);
}

// An empty directory still writes both count pairs with 0, and gives Groups as a leaf reading "(no
// groups defined)"; the empty prefix makes the paths start at /targets.
TEST(DirectoryDiagnostics, AnEmptyDirectoryHasNoGroups) {
    MemoryDirectory directory;
    SoString out;
    directory.diagnostics(out, "");
    EXPECT_EQ(std::string(out.data()),
              "/targets;1;Targets;0;\n/targets/connector;0;Connector;MEMORY;\n"
              "/targets/installed;1;Installed;0;\n/targets/running;1;Running;0;\n"
              "/targets/installed;1;Installed;0;\n/targets/running;1;Running;0;\n"
              "/targets/groups;0;Groups;(no groups defined);\n");
}

} // namespace
} // namespace directory_test

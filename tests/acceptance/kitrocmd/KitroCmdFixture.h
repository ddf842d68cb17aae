// Runs the built KitroCmd in a private world: its own HOME, TMPDIR, XDG folders, extension
// stores, update feed, messaging inbox, identity accounts, settings file and installed-products
// store, so tests never touch the machine's state and can run in parallel.
#pragma once

#include <OstrelMessage5/OstrelInbox.h>

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kitrocmd_test {

struct RunResult {
    int exitCode = -1; // -1 when the program died of a signal
    std::string out;
    std::string err;
};

using vell_test::linesOf;
using vell_test::readFile;
using vell_test::writeFile;

class KitroCmdTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs KitroCmd with `arguments` (program name not included) and waits for it.
    RunResult run(const std::vector<std::string>& arguments) const;

    // Writes a package named `fileName` in the test's package folder with this manifest text;
    // gives its path.
    std::string package(const std::string& fileName, const std::string& manifest) const;
    // Manifest of an extension of the product "Kitro ZQ" version 7.0.
    static std::string kitroManifest(const std::string& name, const std::string& version,
                                     const std::string& extraMembers = "");
    // The same package, written into the update feed.
    void feedPackage(const std::string& fileName, const std::string& manifest) const;

    std::vector<ostrel_inbox::InboxMessage> inbox() const;
    // The tool's own log, empty when it was not written.
    std::string toolLog() const;
    std::string coreLog() const { return readFile(root_ + "/core.log"); }
    void writeSettings(const std::string& properties) const;

    std::string root_;
    std::string packages_;
    // Where the program's standard output goes: a pipe the test reads, a device on which every
    // write fails for want of room, or nowhere (the descriptor closed).
    enum class StandardOutput { kPipe, kFullDevice, kClosed };
    StandardOutput standardOutput_ = StandardOutput::kPipe;
    // What the program gets as its own name (argv[0]); its path when empty.
    std::string programName_;
    std::map<std::string, std::string> environment_;
};

} // namespace kitrocmd_test

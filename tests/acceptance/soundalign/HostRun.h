// Test support: runs the stand-in script host in a private folder per test and reads back what
// it printed and what the libraries wrote.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>

#include <string>
#include <vector>

namespace soundalign_acceptance {

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The JSON objects printed one after another in `text`, in order; other lines are skipped.
std::vector<QJsonObject> JsonReplies(const std::string& text);

// The JSON array text of a list of paths.
std::string JsonList(const std::vector<std::string>& paths);

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// How many times `needle` occurs in `text`.
size_t CountOf(const std::string& text, const std::string& needle);

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path in this test's private folder.
    std::string PrivatePath(const std::string& name) const;
    // A generated test clip (read only).
    static std::string MediaPath(const std::string& name);
    // A private copy of a generated clip, for tests that change it or need another name for it
    // (`copyName`, the clip's own name when empty).
    std::string CopyOfMedia(const std::string& name, const std::string& copyName = "") const;

    static std::string ThreeLibraryForm();
    static std::string SingleLibraryForm();

    // Runs quillo_host with the given library and arguments after the common options.
    HostRun RunHost(const std::vector<std::string>& arguments,
                    const std::string& library = ThreeLibraryForm()) const;
    // Writes the lines to a script file and runs it in one host process.
    HostRun RunScript(const std::vector<std::string>& lines,
                      const std::string& library = ThreeLibraryForm()) const;

private:
    std::string folder_;
};

} // namespace soundalign_acceptance

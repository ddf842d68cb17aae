// Helpers of the launching tests: a private folder per test, the probe program that records how
// it was started, and waiting for its record.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace launch_test {

// A new empty folder under TMPDIR, removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // `path()` + "/" + `name`.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The probe program beside the tests ($KITRO_BIN_DIR/launch_probe).
std::string probeProgram();

// How the probe was started: the folder it ran in and its arguments, program name first.
struct ProbeRecord {
    std::string folder;
    std::vector<std::string> arguments;
};

// Points the probe's record at `recordFile` while it lives (through the environment, which
// started programs inherit).
class ProbeOutput {
public:
    explicit ProbeOutput(const std::string& recordFile);
    ~ProbeOutput();
    ProbeOutput(const ProbeOutput&) = delete;
    ProbeOutput& operator=(const ProbeOutput&) = delete;

    // The record, once the probe has written it; nothing after 20 seconds.
    std::optional<ProbeRecord> await() const;

private:
    std::string recordFile_;
};

// Replaces PATH while it lives, so that programs looked up by name (the browser opener) are
// found in a test folder.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& folder);
    ~ScopedPath();
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string previous_;
};

// Writes `text` to a new file at `path`.
void writeFile(const std::string& path, const std::string& text);
// The whole contents of `path`; empty when it cannot be read.
std::string readFile(const std::string& path);

} // namespace launch_test

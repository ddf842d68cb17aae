/*
 * Implements the launching tests' helpers on POSIX calls. TempFolder makes a folder with mkdtemp
 * and removes it depth-first with nftw. ProbeOutput and ScopedPath change process-wide environment
 * variables, which started programs inherit, and undo the change when they go: ProbeOutput unsets
 * its variable and ScopedPath puts PATH back. Two objects of one kind should therefore not
 * overlap. ProbeOutput::await polls for the record that the probe renames into place and splits it
 * at its zero bytes.
 */
#include "LaunchTestSupport.h"

#include <ftw.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace launch_test {

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/launch-test-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a test folder");
    }
    path_ = pattern;
}

// FTW_DEPTH removes entries before their folder, and FTW_PHYS removes links to the probe without
// following them. nftw stops at the first remove that fails.
TempFolder::~TempFolder() {
    ::nftw(
        path_.c_str(),
        [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string probeProgram() {
    const char* folder = std::getenv("KITRO_BIN_DIR");
    if (folder == nullptr) {
        throw std::runtime_error("KITRO_BIN_DIR is not set");
    }
    return std::string(folder) + "/launch_probe";
}

ProbeOutput::ProbeOutput(const std::string& recordFile) : recordFile_(recordFile) {
    ::setenv("LAUNCH_PROBE_OUT", recordFile.c_str(), 1);
}

ProbeOutput::~ProbeOutput() {
    ::unsetenv("LAUNCH_PROBE_OUT");
}

std::optional<ProbeRecord> ProbeOutput::await() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Existence of the file means the whole record is there, because the probe renames it into
    // place only once it is complete.
    while (::access(recordFile_.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string text = readFile(recordFile_);
    ProbeRecord record;
    size_t start = 0;
    bool first = true;
    // Text after the last zero byte is dropped; the first field is the folder and the rest are the
    // arguments.
    for (size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        std::string field = text.substr(start, end - start);
        if (first) {
            record.folder = field;
            first = false;
        } else {
            record.arguments.push_back(field);
        }
        start = end + 1;
    }
    return record;
}

ScopedPath::ScopedPath(const std::string& folder) {
    if (const char* previous = std::getenv("PATH")) {
        previous_ = previous;
    }
    ::setenv("PATH", folder.c_str(), 1);
}

ScopedPath::~ScopedPath() {
    ::setenv("PATH", previous_.c_str(), 1);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace launch_test

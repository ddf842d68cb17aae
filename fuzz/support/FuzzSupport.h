// Helpers for fuzz targets whose reader takes a file or an environment variable: a private scratch
// folder per run, an environment variable set for one run, and input split into parts.
#pragma once

#include "FuzzScratchPath.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz_support {

// Stops the run with a message, so that libFuzzer keeps the input as a reproducer.
[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz oracle: %s\n", why.c_str());
    std::abort();
}

// A private folder (see newScratchFolder), removed with everything in it at the end. A target
// keeps one for the whole process and empties it before each input: one fixed path keeps
// environment variables that name it from allocating anew on every input.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* purpose) : path_(newScratchFolder(purpose)) {
        if (path_.empty()) {
            fail(std::string("cannot create a scratch folder for ") + purpose);
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Removes everything inside; answers the folder.
    const std::filesystem::path& emptied() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove_all(entry.path());
        }
        return path_;
    }

private:
    std::filesystem::path path_;
};

// Sets (or, given nothing, unsets) one environment variable and restores its old state.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedVariable() { apply(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        const int status =
            value ? ::setenv(name_.c_str(), value->c_str(), 1) : ::unsetenv(name_.c_str());
        if (status != 0) {
            fail("cannot set " + name_);
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        fail("cannot write " + file.string());
    }
}

inline std::string bytesOf(const uint8_t* data, size_t size) {
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at every `separator`, at most `maxParts` parts (the last keeps the rest).
inline std::vector<std::string> splitInput(const std::string& input, const std::string& separator,
                                           size_t maxParts) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        const size_t end = input.find(separator, start);
        if (end == std::string::npos) {
            break;
        }
        parts.push_back(input.substr(start, end - start));
        start = end + separator.size();
    }
    parts.push_back(input.substr(start));
    return parts;
}

// The tab-separated fields of one line (a trailing empty field is not counted).
inline std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream text(line);
    std::string field;
    while (std::getline(text, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

} // namespace fuzz_support

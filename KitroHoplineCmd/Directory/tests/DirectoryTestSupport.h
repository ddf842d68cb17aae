// Helpers of the directory tests: an in-memory directory, records, and scoped changes to the
// process's services and environment.
#pragma once

#include "Directory/ConnectorServices.h"
#include "Directory/HoplineConnector.h"

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace VoObjects {
// Failure messages show texts as texts.
inline void PrintTo(const SoString& text, std::ostream* out) {
    *out << '"' << text.data() << '"';
}
} // namespace VoObjects

namespace directory_test {

using VoObjects::SoString;
using VoObjects::SoVector;
using VoObjects::Hopline::HLConnectorAppInfo;
using VoObjects::Hopline::HLConnectorAppInfoList;
using VoObjects::Hopline::HoplineConnector;

// Only the specifier and path are set. Every other field keeps HLConnectorAppInfo's default, which
// the diagnostics expectations show as authentication and digest on and QTK off.
inline HLConnectorAppInfo record(const char* specifier, const char* path) {
    HLConnectorAppInfo info;
    info.Specifier.assign(specifier);
    info.Path.assign(path);
    return info;
}

// A directory filled from vectors, counting its fills.
class MemoryDirectory : public HoplineConnector {
public:
    // The own specifier passes to the base class; directories built with different ones are never
    // equal.
    explicit MemoryDirectory(const char* own = "kitro-7.0") : HoplineConnector(own) {}
    ~MemoryDirectory() override = default;

    // Copied into the list and group vector on every fill.
    std::vector<HLConnectorAppInfo> records;
    std::vector<std::string> groupEntries;
    // Returned by fillList, so false fails the fill even after the entries have been pushed.
    bool readable = true;
    // Counts the calls to fillList.
    int fills = 0;

    // Records go in through addIfAbsent as new copies, and group entries are pushed in order,
    // duplicates included.
    bool fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) override {
        ++fills;
        for (const HLConnectorAppInfo& info : records) {
            list.addIfAbsent(new HLConnectorAppInfo(info));
        }
        for (const std::string& entry : groupEntries) {
            groups.push(new SoString(entry.c_str()));
        }
        return readable;
    }
    // Every target is accepted, and group member changes are always refused.
    bool acceptTarget(const HLConnectorAppInfo&) override { return true; }
    bool reservedHook(void*) override { return true; }
    bool addGroupMember(const char*, const char*, const char*) override { return false; }
    bool removeGroupMember(const char*, const char*, const char*) override { return false; }
    SoString domainName() override { return SoString("MEMORY"); }
};

// Answers the specifier's directory questions from `directory` while it lives.
class PluggedDirectory {
public:
    // Plugs the services in on construction and unplugs them on destruction. Copying is deleted so
    // the unplug happens only once.
    explicit PluggedDirectory(HoplineConnector* directory) : services_(directory) {
        VoObjects::Hopline::plugServices(&services_);
    }
    // Always plugs nullptr, whatever was plugged before this object.
    ~PluggedDirectory() { VoObjects::Hopline::plugServices(nullptr); }
    PluggedDirectory(const PluggedDirectory&) = delete;
    PluggedDirectory& operator=(const PluggedDirectory&) = delete;

private:
    VoObjects::Hopline::ConnectorServices<> services_;
};

// Sets an environment variable while it lives.
class ScopedEnvironment {
public:
    // Saves any earlier value before overwriting it; the third argument of setenv makes it replace
    // an existing value.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* previous = std::getenv(name)) {
            previous_ = previous;
        }
        setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if it had none.
    ~ScopedEnvironment() {
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    // Empty when the variable did not exist before, which is why it is an optional rather than a
    // possibly empty string.
    std::optional<std::string> previous_;
};

} // namespace directory_test

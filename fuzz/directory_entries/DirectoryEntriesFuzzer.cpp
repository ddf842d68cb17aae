// Application directory contents as installers may write them: records with redirections and
// group entries of any shape, then every look-up over them. Input lines, fields split by tabs:
//   r <specifier> <path> [<redirect to>]   a target record
//   g <group entry>                        a group entry such as vy/3/harvo-2.*
//   q <specifier>                          a specifier to look up
#include "../support/FuzzSupport.h"
#include "Directory/ConnectorServices.h"
#include "Directory/HoplineConnector.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace VoObjects;
using namespace VoObjects::Hopline;

// Lines after the 64th are ignored, which bounds the records, group entries and queries one input
// can build.
constexpr size_t kMaxLines = 64;

// A directory whose listing is the parsed records and group entries; it accepts every target and
// refuses every group-member change.
class FuzzedDirectory : public HoplineConnector {
public:
    FuzzedDirectory() : HoplineConnector("kitro-7.0") {}
    std::vector<HLConnectorAppInfo> records;
    std::vector<std::string> groupEntries;

    // Copies each record through addIfAbsent, pushes each group entry, and resolves redirects only
    // after every record is in the list.
    bool fillList(HLConnectorAppInfoList& list, SoVector<SoString>& groups) override {
        for (const HLConnectorAppInfo& info : records) {
            list.addIfAbsent(new HLConnectorAppInfo(info));
        }
        for (const std::string& entry : groupEntries) {
            groups.push(new SoString(entry.c_str()));
        }
        list.resolveRedirects();
        return true;
    }
    bool acceptTarget(const HLConnectorAppInfo&) override { return true; }
    bool reservedHook(void*) override { return true; }
    bool addGroupMember(const char*, const char*, const char*) override { return false; }
    bool removeGroupMember(const char*, const char*, const char*) override { return false; }
    SoString domainName() override { return SoString("FUZZ"); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDirectory directory;
    std::vector<std::string> queries;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    // Each line is split on tabs; a line with too few fields or an unknown first field is skipped
    // without notice.
    for (size_t n = 0; n < kMaxLines && std::getline(input, line); ++n) {
        const std::vector<std::string> fields = fuzz_support::tabFields(line);
        if (fields.size() >= 3 && fields[0] == "r") {
            HLConnectorAppInfo info;
            info.Specifier.assign(fields[1].c_str());
            info.Path.assign(fields[2].c_str());
            // The fourth field, when present, becomes the redirect; fields after it are ignored.
            if (fields.size() > 3) {
                info.RedirectTo.assign(fields[3].c_str());
            }
            directory.records.push_back(info);
        } else if (fields.size() >= 2 && fields[0] == "g") {
            directory.groupEntries.push_back(fields[1]);
        } else if (fields.size() >= 2 && fields[0] == "q") {
            queries.push_back(fields[1]);
        }
    }

    ConnectorServices<> services(&directory);
    // The services object stays plugged in for the look-ups and is unplugged before it goes out of
    // scope at return.
    plugServices(&services);
    for (const std::string& query : queries) {
        const char* specifier = query.c_str();
        // Each query runs through every look-up and the results are thrown away, so only crashes
        // and sanitizer reports count.
        directory.targetPath(specifier);
        directory.supportsQTK(specifier);
        directory.omvDictionary(specifier);
        SoString groupVersion;
        // groupOf also fills groupVersion, which the member look-up then uses together with the
        // group.
        const SoString group = directory.groupOf(specifier, &groupVersion);
        directory.groupMember(specifier, group.data(), groupVersion.data());
        // Pairs the query with each listed target inside the query's group.
        for (int32_t i = 0; i < directory.targetCount(); ++i) {
            directory.resolveInGroup(specifier, directory.targetSpecifier(i).data(), group.data());
        }
        directory.displayName(specifier, "", "");
        // Registers an empty record after each query's look-ups, so later queries run against a
        // directory that has been registered to.
        directory.registerTarget(HLConnectorAppInfo());
    }
    SoString diagnostics;
    directory.diagnostics(diagnostics, "/fuzz");
    // Clears the plugged pointer so that nothing refers to services once it is destroyed.
    plugServices(nullptr);
    return 0;
}

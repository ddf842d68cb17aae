// The installed-products database as installers and other products may leave it: application
// entries, group keys, product records, launch paths and MELQ payloads of any shape, written into
// a private store that both directory readers and the installed-languages reader then walk.
// Input lines, fields split by tabs (a line that the store cannot hold is left out):
//   t <collection type>              the messaging directory's collection type (default 1)
//   e <entry> <key> <value>          a key of the application entry /orvex/hopline/<entry>
//   g <value>                        a group key of /orvex/hopline/groups, under the groups path
//   s <subdomain> <key> <value>      a key of any subdomain of the directory's domain
//   p <code> <key> <value>           a key of the installed product {<code> (domain 1)
//   l <code> <path>                  the launch path of the product {<code>
//   m <payload> <key> <value>        a key of a MELQ payload
//   c <payload>                      a payload of the collection read in place of the domain
//   q <specifier>                    a specifier to look up
#include "Directory/ConnectorServices.h"
#include "Directory/LinkedDatabaseLibrary.h"
#include "Directory/PCDConnector.h"
#include "Directory/StandalonePCDConnector.h"
#include "Tool/InstalledLanguageMap.h"

#include "../support/FuzzSupport.h"
#include "orvex_melq_fixture/TemporaryStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace VoObjects;
using namespace VoObjects::Hopline;
using orvex_melq::FixtureError;
using orvex_melq::FixtureRecord;
using orvex_melq::RecordKind;

constexpr size_t kMaxLines = 64;
constexpr const char* kOwnSpecifier = "kitro-7.0";
constexpr const char* kGroupsSubdomain = "/orvex/hopline/groups";
constexpr const char* kDomainCollection = "PluvoDataCollectionActingAsADomain";
constexpr const char* kNoSettingsFile = "/nonexistent/kitro-fuzz-settings";

// The messaging directory's binding with the launch-path query, which only the extension tool's
// binding leaves out; every function is the one linked into this program.
class LinkedLibraryWithLaunchPaths : public LinkedDatabaseLibrary {
public:
    bool bind(DatabaseFunctions& functions, void*& module) const override {
        LinkedDatabaseLibrary::bind(functions, module);
        functions.pdbGetAppLaunchPath = &pdbGetAppLaunchPath;
        return true;
    }
};

// The store's records and the look-ups that one input asks for.
struct Scenario {
    int collectionType = 1;
    std::vector<FixtureRecord> records;
    std::vector<std::string> queries;
};

// The session's domain type for a collection type, as the directory chooses it.
int domainOf(int collectionType) {
    return collectionType >= 0 && collectionType <= 4 ? collectionType : 1;
}

Scenario scenarioOf(const uint8_t* data, size_t size) {
    Scenario scenario;
    std::vector<std::vector<std::string>> lines;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (size_t n = 0; n < kMaxLines && std::getline(input, line); ++n) {
        std::vector<std::string> fields = fuzz_support::tabFields(line);
        if (fields.size() >= 2 && fields[0] == "t") {
            scenario.collectionType = std::atoi(fields[1].c_str());
        } else if (!fields.empty()) {
            lines.push_back(std::move(fields));
        }
    }
    const int domain = domainOf(scenario.collectionType);
    int groupKeys = 0;
    for (const std::vector<std::string>& f : lines) {
        const std::string& kind = f[0];
        if (kind == "e" && f.size() >= 4) {
            scenario.records.push_back(
                {RecordKind::PcdValue, domain, {"/orvex/hopline/" + f[1], f[2], f[3]}});
        } else if (kind == "g" && f.size() >= 2) {
            const std::string key = "Group" + std::to_string(groupKeys++);
            scenario.records.push_back({RecordKind::PcdValue,
                                        domain,
                                        {kGroupsSubdomain, key, "/orvex/hopline/groups/" + f[1]}});
        } else if (kind == "s" && f.size() >= 4) {
            scenario.records.push_back({RecordKind::PcdValue, domain, {f[1], f[2], f[3]}});
        } else if (kind == "p" && f.size() >= 4) {
            scenario.records.push_back({RecordKind::PcdValue, 1, {"{" + f[1], f[2], f[3]}});
        } else if (kind == "l" && f.size() >= 3) {
            scenario.records.push_back({RecordKind::LaunchPath, 0, {"{" + f[1], f[2]}});
        } else if (kind == "m" && f.size() >= 4) {
            scenario.records.push_back({RecordKind::MelqValue, 0, {f[1], f[2], f[3]}});
        } else if (kind == "c" && f.size() >= 2) {
            scenario.records.push_back({RecordKind::MelqMember, 0, {kDomainCollection, f[1]}});
        } else if (kind == "q" && f.size() >= 2) {
            scenario.queries.push_back(f[1]);
        }
    }
    return scenario;
}

// Only records that the store can hold: the others are what the fixture target fuzzes.
std::vector<FixtureRecord> storable(const std::vector<FixtureRecord>& records) {
    std::vector<FixtureRecord> kept;
    for (const FixtureRecord& record : records) {
        try {
            orvex_melq::checkRecord(record);
            kept.push_back(record);
        } catch (const FixtureError&) {
        }
    }
    return kept;
}

// Removes what `records` put into the store, so that one store serves every input.
void removeFromStore(orvex_melq::StoreWriter& writer, const std::vector<FixtureRecord>& records) {
    std::set<std::pair<int, std::string>> subdomains;
    std::set<std::string> payloads;
    std::set<std::string> launchCodes;
    for (const FixtureRecord& record : records) {
        switch (record.kind) {
        case RecordKind::PcdValue:
        case RecordKind::PcdSubdomain:
            subdomains.emplace(record.domain, record.fields[0]);
            break;
        case RecordKind::MelqPayload:
        case RecordKind::MelqValue:
            payloads.insert(record.fields[0]);
            break;
        case RecordKind::MelqMember:
            payloads.insert(record.fields[1]);
            break;
        case RecordKind::LaunchPath:
            launchCodes.insert(record.fields[0]);
            break;
        }
    }
    for (const auto& [domain, subdomain] : subdomains) {
        writer.removePcdSubdomain(domain, subdomain);
    }
    for (const std::string& payload : payloads) {
        writer.removePayload(payload);
    }
    for (const std::string& code : launchCodes) {
        writer.removeLaunchPath(code);
    }
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What every filled list must hold: records with a lower-case specifier and somewhere to go,
// no two of them equal.
template <class List>
void checkList(const List& list, SoVector<SoString>& groups) {
    for (int32_t i = 0; i < list.count(); ++i) {
        HLConnectorAppInfo record;
        require(list.copyAt(i, record));
        require(!record.Specifier.isEmpty());
        require(record.Specifier == record.Specifier.lowerCased());
        require(!record.Path.isEmpty() || !record.RedirectTo.isEmpty());
        for (int32_t j = 0; j < i; ++j) {
            HLConnectorAppInfo earlier;
            require(list.copyAt(j, earlier));
            require(earlier != record);
        }
    }
    for (int32_t i = 0; i < groups.count(); ++i) {
        const SoString& entry = *groups.Get(i);
        require(entry == entry.lowerCased());
    }
}

void lookUp(HoplineConnector& directory, const char* specifier) {
    directory.targetPath(specifier);
    directory.supportsQTK(specifier);
    directory.isShellTool(specifier);
    directory.omvDictionary(specifier);
    directory.executableBasename(specifier);
    directory.displayName(specifier, "", "");
    SoString groupVersion;
    const SoString group = directory.groupOf(specifier, &groupVersion);
    directory.groupMember(specifier, group.data(), groupVersion.data());
    directory.resolveInGroup(kOwnSpecifier, specifier, group.data());
    directory.writeConfiguration(specifier);
}

void readAsMessagingDirectory(const Scenario& scenario) {
    static const LinkedLibraryWithLaunchPaths library;
    PCDConnector directory(kOwnSpecifier, true, scenario.collectionType, library);
    ConnectorServices<> services(&directory);
    plugServices(&services);
    if (directory.isLoaded()) {
        ObjectLock hold(directory);
        checkList(*directory.appList(), *directory.groupList());
    }
    std::vector<std::string> specifiers = scenario.queries;
    for (int32_t i = 0; i < directory.targetCount(); ++i) {
        specifiers.push_back(directory.targetSpecifier(i).data());
    }
    for (const std::string& specifier : specifiers) {
        lookUp(directory, specifier.c_str());
    }
    directory.writeConfiguration("groups");
    directory.refresh(false);
    plugServices(nullptr);
}

void readAsExtensionToolDirectory() {
    Standalone::PCDConnector directory(true, 1);
    Standalone::HLConnectorAppInfoList list;
    SoVector<SoString> groups;
    if (directory.fillList(list, groups)) {
        checkList(list, groups);
    }
    for (int32_t i = 0; i < groups.count(); ++i) {
        delete groups.Get(i);
    }
}

void readInstalledLanguages(const Scenario& scenario) {
    const HoplineCmd::InstalledLanguageMap languages = HoplineCmd::InstalledLanguageMap::read();
    for (const std::string& query : scenario.queries) {
        languages.languages(query);
    }
}

} // namespace

// Each input opens several store connections, whose large buffers would otherwise cycle through
// AddressSanitizer's default quarantine of 256 MB and slow every run several times over; what one
// input frees still stays in quarantine long enough for a use after free to be caught.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Settings come from a file that does not exist: the built-in values, never the machine's.
    static const bool privateSettings = setenv("KITRO_SETTINGS", kNoSettingsFile, 1) == 0;
    (void)privateSettings;
    // One private store for the process, emptied again after each input.
    static orvex_melq::fixture::TemporaryStore store;
    const Scenario scenario = scenarioOf(data, size);
    const std::vector<FixtureRecord> records = storable(scenario.records);
    store.writer().write(records);
    readAsMessagingDirectory(scenario);
    readAsExtensionToolDirectory();
    readInstalledLanguages(scenario);
    removeFromStore(store.writer(), records);
    return 0;
}

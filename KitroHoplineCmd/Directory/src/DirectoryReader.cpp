/*
 * Turns the installed-products database into a directory's record list and group entries.
 * PCDIterator::walk lists the session domain's subdomains and, for each one under the root path,
 * reads every key into a fresh record through readKey. readKey sends the groups subdomain to
 * addGroup and the rest to readApplicationKey, and endEntry then passes a complete record to
 * addEntry. PCDInitLists supplies the hooks: beginWalk empties the list and groups and gathers
 * installed products, addEntry fills a missing Path from them, and endWalk resolves redirects once
 * every record is in.
 */
#include "DirectoryReader.h"

#include "GroupEntries.h"
#include "WebTargets.h"

#include "Directory/DirectoryKeys.h"
#include "Directory/HLConnectorAppInfoList.h"

#include "VoObjects/Specifier.h"
#include "VoObjects/VersionNumber.h"

#include <cstring>
#include <string>

namespace VoObjects::Hopline {

namespace {

// Products are read from this PCD domain, whatever the directory's own domain.
constexpr int32_t kProductDomain = 1;
// The launch path read into this buffer is cut at 1023 bytes, so it stays bounded even without a
// terminator.
constexpr uint32_t kLaunchPathBufferSize = 1024;
constexpr const char* kConfigPathKey = "KREVConfigPath";
constexpr const char* kProductLinkKey = "HoplineCode";

bool beginsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// `text` followed by `tail`, cut to `length` bytes, equals `expected`.
bool cutEquals(const char* text, const char* tail, size_t length, const char* expected) {
    // For example, text "ab" with tail "/" and length 3 compares "ab/"; with length 2 it compares
    // "ab".
    return (std::string(text) + tail).substr(0, length) == expected;
}

// The subdomain that holds the group keys: the groups path without its last "/".
bool isGroupsSubdomain(const char* subdomain) {
    const std::string groups = keys::kGroupsPath;
    // Only a subdomain one byte shorter than the groups path can match, since a longer one yields
    // a text one byte too long. It matches when it equals the path minus a final "/".
    return std::string(subdomain).substr(0, groups.size()) + "/" == groups;
}

// The groups subdomain or one below it.
bool liesInGroups(const char* subdomain) {
    // The appended "/" lets the groups subdomain itself match; so does any subdomain starting with
    // the whole groups path.
    return cutEquals(subdomain, "/", std::strlen(keys::kGroupsPath), keys::kGroupsPath);
}

struct TextKey {
    const char* name;
    SoString HLConnectorAppInfo::*field;
};

const TextKey kTextKeys[] = {
    {keys::kPath, &HLConnectorAppInfo::Path},
    {keys::kWindowClassName, &HLConnectorAppInfo::WindowClassName},
    {keys::kDisplayName, &HLConnectorAppInfo::DisplayName},
    {keys::kBundleIdentifier, &HLConnectorAppInfo::BundleIdentifier},
    {keys::kExecutableExtension, &HLConnectorAppInfo::ExecutableExtension},
    {keys::kOMVDictionary, &HLConnectorAppInfo::OMVDictionary},
    {keys::kDeveloperInstallPath, &HLConnectorAppInfo::DeveloperInstallPath},
    {keys::kRedirectTo, &HLConnectorAppInfo::RedirectTo},
};

struct FlagKey {
    const char* name;
    bool HLConnectorAppInfo::*field;
};

const FlagKey kFlagKeys[] = {
    {keys::kAllowMultipleInstances, &HLConnectorAppInfo::AllowMultipleInstances},
    {keys::kIsShellTool, &HLConnectorAppInfo::IsShellTool},
    {keys::kMessageAuthentication, &HLConnectorAppInfo::MessageAuthentication},
    {keys::kMessageDigest, &HLConnectorAppInfo::MessageDigest},
    {keys::kSupportsQTK, &HLConnectorAppInfo::SupportsQTK},
};

// Position of the last "\" or "/" in the first `length` bytes, or -1.
int32_t lastSeparator(const char* text, int32_t length) {
    // For example "a/b\c" with length 5 gives 3, and with length 3 gives 1.
    for (int32_t i = length - 1; i >= 0; --i) {
        if (text[i] == '\\' || text[i] == '/') {
            return i;
        }
    }
    return -1;
}

} // namespace

ReaderForm messagingReaderForm() {
    return ReaderForm{defaultHoplineVersion(), true};
}

ReaderForm standaloneReaderForm() {
    return ReaderForm{0.0, false};
}

SoString executablePathFromConfig(const HLConnectorAppInfo& record, const SoString& configPath) {
    if (record.ExecutableBasename.isEmpty() || configPath.isEmpty()) {
        return SoString();
    }
    // Paths from the database use the separator of the machine that wrote them.
    const int32_t lastCut = lastSeparator(configPath.data(), configPath.length());
    const char separator = lastCut < 0 ? '\\' : configPath.data()[lastCut];
    int32_t folderLength = configPath.length();
    // Any "." in the path, even in a folder name, makes it a file path: two cuts drop the file and
    // its folder, and otherwise the whole path is the folder. Example: "C:\P\X\conf\app.cfg"
    // becomes "C:\P\X", giving "C:\P\X\tool.exe" for basename "tool" with no extension.
    if (std::strchr(configPath.data(), '.') != nullptr) {
        for (int cut = 0; cut < 2; ++cut) {
            folderLength = lastSeparator(configPath.data(), folderLength);
            // Too few separators, or one at the very start, leave no folder and so an empty
            // result.
            if (folderLength < 0) {
                folderLength = 0;
                break;
            }
        }
    }
    if (folderLength == 0) {
        return SoString();
    }
    SoString path(configPath.data(), folderLength);
    path.append(separator);
    path.append(record.ExecutableBasename);
    path.append('.');
    if (!record.ExecutableExtension.isEmpty()) {
        path.append(record.ExecutableExtension);
    } else {
        path.append(record.IsShellTool ? "bat" : "exe");
    }
    return path;
}

// The web domain suffix is fetched once and reused for every basename that readApplicationKey
// passes to acceptUrl.
PCDIterator::PCDIterator(ReaderForm form) : form_(form), webDomainSuffix_(webDomainSuffix()) {}

PCDIterator::~PCDIterator() = default;

bool PCDIterator::walk(DatabaseSession& session) {
    if (!form_.walkFailuresGiveFalse) {
        return walkEntries(session);
    }
    // Anything thrown, of any type, ends the walk here with false and skips endWalk.
    try {
        return walkEntries(session);
    } catch (...) {
        return false;
    }
}

bool PCDIterator::walkEntries(DatabaseSession& session) {
    // beginWalk runs before the library check, so PCDInitLists empties its list and groups even
    // when the walk then returns false.
    beginWalk(session);
    if (!session.libraryBound()) {
        return false;
    }
    const int32_t domain = session.domainType();
    session.queryMelqModTime(&melqModTime_);
    session.queryPcdModTime(&pcdModTime_);

    const char** subdomains = nullptr;
    const int listed = session.getSubdomains(domain, &subdomains);
    // An empty database is a successful walk, though it returns before endWalk.
    if (listed != ORVEX_MELQ_OK) {
        return listed == session_result::kNoMembers;
    }
    for (const char* const* subdomain = subdomains; subdomain != nullptr && *subdomain != nullptr;
         ++subdomain) {
        const char** entryKeys = nullptr;
        // One subdomain whose keys cannot be listed ends the whole walk with false; records
        // already added stay, and endWalk does not run.
        if (session.getKeys(domain, *subdomain, &entryKeys) != ORVEX_MELQ_OK) {
            return false;
        }
        if (beginsWith(*subdomain, keys::kRootPath)) {
            readEntry(session, *subdomain, entryKeys);
        }
    }
    endWalk(session);
    return true;
}

void PCDIterator::readEntry(DatabaseSession& session, const char* subdomain,
                            const char* const* entryKeys) {
    HLConnectorAppInfo record;
    record.HoplineVersion = form_.newRecordVersion;
    beginEntry(session, subdomain, record);
    // An entry with a key that could not be read is dropped; the others are read on.
    bool whole = true;
    for (const char* const* key = entryKeys; key != nullptr && *key != nullptr; ++key) {
        // readKey is called first so that it still runs for every key after a failure; the other
        // order would short-circuit.
        whole = readKey(session, subdomain, *key, record) && whole;
    }
    if (whole) {
        endEntry(session, subdomain, record);
    }
}

bool PCDIterator::readKey(DatabaseSession& session, const char* subdomain, const char* key,
                          HLConnectorAppInfo& record) {
    if (!beginsWith(subdomain, keys::kRootPath)) {
        return true;
    }
    if (isGroupsSubdomain(subdomain)) {
        // Keys not starting with the group key name, unreadable values and values outside the
        // groups path are skipped without dropping anything.
        if (!beginsWith(key, keys::kGroup)) {
            return true;
        }
        SoString value;
        const int32_t prefixLength = static_cast<int32_t>(std::strlen(keys::kGroupsPath));
        // Only a value under the groups path names a group; anything else is no group entry.
        if (session.readText(session.domainType(), subdomain, key, value) == ORVEX_MELQ_OK &&
            value.length() > prefixLength && beginsWith(value.data(), keys::kGroupsPath)) {
            // The entry is the value after the groups path, lower-cased: the groups path followed
            // by "VY/3/Harvo-2.0" stores "vy/3/harvo-2.0".
            return addGroup(session, key, SoString(value.data() + prefixLength).lowerCased());
        }
        return true;
    }
    return readApplicationKey(session, subdomain, key, record);
}

bool PCDIterator::readApplicationKey(DatabaseSession& session, const char* subdomain,
                                     const char* key, HLConnectorAppInfo& record) {
    const int32_t domain = session.domainType();
    auto read = [&](SoString& out) {
        return session.readText(domain, subdomain, key, out) == ORVEX_MELQ_OK;
    };
    bool ok = true;
    SoString value;
    // Both key names fill Specifier, so in an entry holding both, the one read later wins.
    if (std::strcmp(key, keys::kSpecifier) == 0 || std::strcmp(key, keys::kProductCode) == 0) {
        ok = read(value);
        if (ok) {
            record.Specifier = value.lowerCased();
        }
    } else if (std::strcmp(key, keys::kHoplineVersion) == 0) {
        ok = read(value);
        if (ok) {
            record.HoplineVersion = parseVersionNumber(value.data());
        }
    } else if (std::strcmp(key, keys::kExecutableBasename) == 0) {
        ok = read(record.ExecutableBasename);
        // This fills Path only when no Path key came before; a Path key read afterwards overwrites
        // it.
        if (ok && record.Path.isEmpty()) {
            record.Path = acceptUrl(record.ExecutableBasename, webDomainSuffix_);
        }
    } else {
        bool recognised = false;
        for (const TextKey& text : kTextKeys) {
            if (std::strcmp(key, text.name) == 0) {
                recognised = true;
                ok = read(record.*text.field);
            }
        }
        for (const FlagKey& flag : kFlagKeys) {
            if (std::strcmp(key, flag.name) == 0) {
                recognised = true;
                ok = read(value);
                if (ok) {
                    // Exactly "true" sets a flag; "TRUE" and anything else clear it.
                    record.*flag.field = value == "true";
                }
            }
        }
        if (!recognised) {
            return true;
        }
    }
    // A failed read goes to readFailed, whose default false drops the entry.
    return ok ? true : readFailed(session, subdomain, key);
}

bool PCDIterator::endEntry(DatabaseSession& session, const char* subdomain,
                           HLConnectorAppInfo& record) {
    if (liesInGroups(subdomain)) {
        return true;
    }
    const size_t rootLength = std::strlen(keys::kRootPath);
    // Without a specifier key, the subdomain after the root path is used, lower-cased, if it is at
    // least 2 bytes long. The root path plus "Ab" gives "ab"; the root path plus "A" leaves it
    // empty, and the record is dropped.
    if (record.Specifier.isEmpty() && std::strlen(subdomain) >= rootLength + 2) {
        record.Specifier = SoString(subdomain + rootLength).lowerCased();
    }
    return record.Specifier.isEmpty() ? true : addEntry(session, record);
}

template <class List>
PCDInitLists<List>::PCDInitLists(ReaderForm form, List& list, SoVector<SoString>& groups)
    : PCDIterator(form), list_(list), groups_(groups) {}

template <class List>
void PCDInitLists<List>::beginWalk(DatabaseSession& session) {
    {
        typename List::Guard hold(list_);
        list_.clear();
    }
    deleteGroupEntries(groups_);
    products_.clear();

    const char** codes = nullptr;
    // A refused product listing leaves no products to fill paths from, but the walk continues.
    if (session.getSubdomains(kProductDomain, &codes) != ORVEX_MELQ_OK) {
        return;
    }
    for (const char* const* code = codes; code != nullptr && *code != nullptr; ++code) {
        if (**code != '{') {
            continue;
        }
        char launchBuffer[kLaunchPathBufferSize] = {};
        uint32_t size = kLaunchPathBufferSize;
        SoString launchPath;
        if (session.launchPath(*code, launchBuffer, &size) == ORVEX_MELQ_OK) {
            launchPath.assign(launchBuffer, static_cast<int32_t>(
                                                strnlen(launchBuffer, kLaunchPathBufferSize - 1)));
        }
        SoString configPath;
        const char* value = nullptr;
        // The product's own data is tried first; only a missing or empty value falls back to the
        // payload data.
        if (session.getData(kProductDomain, *code, kConfigPathKey, &value) != ORVEX_MELQ_OK ||
            value == nullptr || *value == '\0') {
            value = nullptr;
            session.melqPayloadData(*code, kConfigPathKey, &value);
        }
        configPath.assign(value);
        if (launchPath.isEmpty() && configPath.isEmpty()) {
            continue;
        }
        // Index 0 reads "HoplineCode", index 1 reads "HoplineCode1", and so on. The first refused
        // key ends the list, while an empty link is skipped and counting goes on.
        for (int index = 0;; ++index) {
            std::string linkKey = kProductLinkKey;
            if (index > 0) {
                linkKey += std::to_string(index);
            }
            const char* link = nullptr;
            if (session.getData(kProductDomain, *code, linkKey.c_str(), &link) != ORVEX_MELQ_OK) {
                break;
            }
            if (link != nullptr && *link != '\0') {
                products_.push_back(
                    PayloadJoin{SoString(link).lowerCased(), configPath, launchPath});
            }
        }
    }
}

template <class List>
void PCDInitLists<List>::endWalk(DatabaseSession&) {
    // This runs after every entry is in, so a redirect can reach a record listed after it.
    list_.resolveRedirects();
}

template <class List>
bool PCDInitLists<List>::addEntry(DatabaseSession&, HLConnectorAppInfo& record) {
    if (record.Specifier.isEmpty()) {
        return true;
    }
    if (record.WindowClassName.isEmpty()) {
        record.WindowClassName = Specifier(record.Specifier, false).app();
    }
    if (record.Path.isEmpty()) {
        // Matches a product whose code is the root path plus the lower-cased specifier. The first
        // match wins, and its launch path is preferred over the executable derived from its config
        // path.
        SoString code(keys::kRootPath);
        code.append(record.Specifier.lowerCased());
        for (const PayloadJoin& product : products_) {
            if (product.code == code) {
                record.Path = product.launchPath.isEmpty()
                                  ? executablePathFromConfig(record, product.configPath)
                                  : product.launchPath;
                break;
            }
        }
    }
    // Records with neither a path nor a redirect are dropped. The list owns the heap copy and
    // deletes it when an equal record is already listed.
    if (!record.Path.isEmpty() || !record.RedirectTo.isEmpty()) {
        list_.addIfAbsent(new HLConnectorAppInfo(record));
    }
    return true;
}

template <class List>
bool PCDInitLists<List>::addGroup(DatabaseSession&, const char*, const SoString& entry) {
    // A heap copy, owned by groups_ until deleteGroupEntries frees it.
    groups_.push(new SoString(entry));
    return true;
}

template class PCDInitLists<HLConnectorAppInfoList>;
template class PCDInitLists<Standalone::HLConnectorAppInfoList>;

} // namespace VoObjects::Hopline

/*
 * Holds one directory: a record list and group entries loaded on first use by fillList and kept
 * until clear. Queries go through appList, so a failed load makes them return their fallbacks.
 * Single-field lookups go through lookUp, which also takes the list's guard. removeAll, refresh
 * and registerTarget change the directory through removeTarget, removeGroupMember,
 * addRunningBuiltIns and acceptTarget, and drop the loaded lists with clear so the next query
 * reloads.
 */
#include "Directory/HoplineConnector.h"

#include "DirectoryLookUp.h"
#include "GroupEntries.h"
#include "ShellToolWrapper.h"

#include "VoObjects/Specifier.h"

#include <cstring>
#include <vector>

namespace VoObjects::Hopline {

namespace {

// The file name in `path` after its last "\" or "/" and before the last "." after that;
// empty when the path has no separator.
SoString fileStem(const SoString& path) {
    const char* text = path.data();
    const char* separator = std::strrchr(text, '\\');
    const char* slash = std::strrchr(text, '/');
    // Whichever of the last "\" and the last "/" comes later counts. Example: "C:\a/b\Tool.exe"
    // gives "Tool", and "x/run" gives "run".
    if (separator == nullptr || (slash != nullptr && slash > separator)) {
        separator = slash;
    }
    if (separator == nullptr) {
        return SoString();
    }
    const char* name = separator + 1;
    const char* dot = std::strrchr(name, '.');
    return dot == nullptr ? SoString(name) : SoString(name, static_cast<int32_t>(dot - name));
}

} // namespace

HoplineConnector::HoplineConnector(const char* ownSpecifier) : ownSpecifier_(ownSpecifier) {}

HoplineConnector::~HoplineConnector() {
    clear();
}

HLConnectorAppInfoList* HoplineConnector::appList() {
    ObjectLock hold(*this);
    // The load is tried once: loaded_ remembers a failure and list_ stays set, so later calls
    // return null without retrying until clear.
    if (list_ == nullptr) {
        // Any group list left over is freed before a fresh one is filled.
        if (groups_ != nullptr) {
            deleteGroupEntries(*groups_);
            delete groups_;
        }
        list_ = new HLConnectorAppInfoList;
        groups_ = new SoVector<SoString>;
        loaded_ = fillList(*list_, *groups_);
    }
    return loaded_ ? list_ : nullptr;
}

SoVector<SoString>* HoplineConnector::groupList() {
    ObjectLock hold(*this);
    // Returns the group list even when the load failed, so a non-null result does not mean the
    // directory loaded.
    if (groups_ == nullptr) {
        appList();
    }
    return groups_;
}

bool HoplineConnector::isLoaded() {
    return appList() != nullptr;
}

int32_t HoplineConnector::targetCount() {
    ObjectLock hold(*this);
    const HLConnectorAppInfoList* list = appList();
    return list == nullptr ? 0 : list->count();
}

SoString HoplineConnector::targetSpecifier(int32_t index) {
    // Index -1 names the directory's own specifier and needs no load.
    if (index == -1) {
        return ownSpecifier_;
    }
    ObjectLock hold(*this);
    const HLConnectorAppInfoList* list = appList();
    HLConnectorAppInfo record;
    if (list == nullptr || !list->copyAt(index, record)) {
        return SoString();
    }
    return record.Specifier;
}

SoString HoplineConnector::displayName(const char* application, const char* version,
                                       const char* locale) {
    // Builds "application-version-locale" with the locale lower-cased: ("harvo", "2.0", "EN")
    // gives "harvo-2.0-en". Empty version or locale parts are left out.
    SoString text(application);
    if (version != nullptr && *version != '\0') {
        text.append('-');
        text.append(version);
    }
    if (locale != nullptr && *locale != '\0') {
        text.append('-');
        text.append(SoString(locale).lowerCased());
    }
    ObjectLock hold(*this);
    const Specifier resolved(text, true);
    return lookUp(*this, resolved.data(), SoString(), [](const HLConnectorAppInfo& hit) {
        // Without a display name, the file name of the record's path minus its extension is used.
        return hit.DisplayName.isEmpty() ? fileStem(hit.Path) : hit.DisplayName;
    });
}

SoString HoplineConnector::targetPath(const char* specifier) {
    Specifier target(specifier, false);
    if (!target.suffix().isEmpty()) {
        target.setSuffix("");
    }
    return lookUp(*this, target.data(), SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.Path; });
}

bool HoplineConnector::supportsQTK(const char* specifier) {
    const Specifier target(specifier, true);
    // A specifier that is not installed answers false without loading the directory.
    if (!target.isInstalled()) {
        return false;
    }
    return lookUp(*this, target.data(), false,
                  [](const HLConnectorAppInfo& hit) { return hit.SupportsQTK; });
}

bool HoplineConnector::isShellTool(const char* specifier) {
    return lookUp(*this, specifier, false,
                  [](const HLConnectorAppInfo& hit) { return hit.IsShellTool; });
}

bool HoplineConnector::messageAuthentication(const char* specifier) {
    // Defaults to true when no record is found, as messageDigest does.
    return lookUp(*this, specifier, true,
                  [](const HLConnectorAppInfo& hit) { return hit.MessageAuthentication; });
}

bool HoplineConnector::messageDigest(const char* specifier) {
    return lookUp(*this, specifier, true,
                  [](const HLConnectorAppInfo& hit) { return hit.MessageDigest; });
}

SoString HoplineConnector::bundleIdentifier(const char* specifier) {
    return lookUp(*this, specifier, SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.BundleIdentifier; });
}

SoString HoplineConnector::executableBasename(const char* specifier) {
    return lookUp(*this, specifier, SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.ExecutableBasename; });
}

SoString HoplineConnector::executableExtension(const char* specifier) {
    return lookUp(*this, specifier, SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.ExecutableExtension; });
}

SoString HoplineConnector::omvDictionary(const char* specifier) {
    return lookUp(*this, specifier, SoString(), [](const HLConnectorAppInfo& hit) {
        // A listed record with no dictionary answers "none"; an unlisted specifier answers empty.
        return hit.OMVDictionary.isEmpty() ? SoString("none") : hit.OMVDictionary;
    });
}

SoString HoplineConnector::developerInstallPath(const char* specifier) {
    return lookUp(*this, specifier, SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.DeveloperInstallPath; });
}

SoString HoplineConnector::redirectTo(const char* specifier) {
    return lookUp(*this, specifier, SoString(),
                  [](const HLConnectorAppInfo& hit) { return hit.RedirectTo; });
}

bool HoplineConnector::setProcessId(const char* specifier, int32_t pid) {
    ObjectLock hold(*this);
    HLConnectorAppInfoList* list = appList();
    // Like the list's setProcessId, only an exact specifier is set.
    return list != nullptr && list->setProcessId(specifier, pid);
}

int32_t HoplineConnector::processId(const char* specifier) {
    return lookUp(*this, specifier, 0, [](const HLConnectorAppInfo& hit) { return hit.pid; });
}

void HoplineConnector::clear() {
    ObjectLock hold(*this);
    if (groups_ != nullptr) {
        // Deleting the list also deletes its records, and with loaded_ false the next query
        // reloads.
        deleteGroupEntries(*groups_);
        delete groups_;
        groups_ = nullptr;
    }
    delete list_;
    list_ = nullptr;
    loaded_ = false;
}

bool HoplineConnector::addTarget(const char*, const char*, int32_t, int32_t, bool) {
    return false;
}

bool HoplineConnector::removeTarget(const char*, const char*) {
    return false;
}

bool HoplineConnector::removeAll() {
    ObjectLock hold(*this);
    const HLConnectorAppInfoList* list = appList();
    if (list == nullptr) {
        return false;
    }
    // Copies first: removing may change the list.
    std::vector<HLConnectorAppInfo> records(static_cast<size_t>(list->count()));
    for (size_t i = 0; i < records.size(); ++i) {
        list->copyAt(static_cast<int32_t>(i), records[i]);
    }
    std::vector<SoString> entries;
    if (const SoVector<SoString>* groups = groupList()) {
        for (int32_t i = 0; i < groups->count(); ++i) {
            entries.push_back(*groups->Get(i));
        }
    }
    bool allRemoved = true;
    // Records are removed last to first, and &= keeps trying after a failure.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        allRemoved &= removeTarget(record->Specifier.data(), record->DisplayName.data());
    }
    for (const SoString& text : entries) {
        GroupEntry entry;
        // An entry that cannot be split counts as a failure; an empty version is passed as null.
        allRemoved &= splitGroupEntry(text, entry) &&
                      removeGroupMember(entry.member.data(), entry.name.data(),
                                        entry.version.isEmpty() ? nullptr : entry.version.data());
    }
    // The lists are dropped even when some removal failed.
    clear();
    return allRemoved;
}

bool HoplineConnector::refresh(bool force) {
    ObjectLock hold(*this);
    removeAll();
    if (appList() == nullptr) {
        return false;
    }
    // A forced refresh also adds the running built-ins; otherwise the reloaded directory answers
    // true.
    return force ? addRunningBuiltIns() : isLoaded();
}

uint32_t HoplineConnector::lastModificationTime() {
    return 0;
}

bool HoplineConnector::containsTarget(const char*) {
    return false;
}

bool HoplineConnector::registerTarget(const HLConnectorAppInfo& record) {
    if (record.Specifier.isEmpty() || record.Path.isEmpty()) {
        return false;
    }
    ObjectLock hold(*this);
    HLConnectorAppInfoList* list = appList();
    if (list == nullptr) {
        return false;
    }
    HLConnectorAppInfo listed;
    if (list->copyOut(record.Specifier.data(), listed)) {
        // An already listed record with the same path makes this false. With a different path, the
        // old target is removed first, and a failed removal also gives false.
        if (listed.Path == record.Path ||
            !removeTarget(Specifier(record.Specifier, false).data(), record.DisplayName.data())) {
            return false;
        }
    }
    HLConnectorAppInfo added(record);
    if (added.IsShellTool) {
        wrapShellTool(added);
    }
    // Only "/" counts here: "/opt/x/run.sh" gives display name "run", while a path with only "\"
    // leaves it empty.
    const char* slash = std::strrchr(added.Path.data(), '/');
    if (added.DisplayName.isEmpty() && slash != nullptr) {
        const char* name = slash + 1;
        const char* dot = std::strrchr(name, '.');
        added.DisplayName.assign(name, dot == nullptr ? -1 : static_cast<int32_t>(dot - name));
    }
    if (!acceptTarget(added)) {
        return false;
    }
    // An equal record already listed makes the whole directory drop its lists, to be reloaded on
    // the next query; the result is still true.
    if (!list->addIfAbsent(new HLConnectorAppInfo(added))) {
        clear();
    }
    return true;
}

} // namespace VoObjects::Hopline

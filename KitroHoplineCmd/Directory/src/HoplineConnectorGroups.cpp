// Group look-ups: which group lists a target, and which member of a group stands for an
// application.
#include "Directory/HoplineConnector.h"

#include "GroupEntries.h"

#include "VoObjects/Specifier.h"
#include "VoObjects/VersionNumber.h"

#include <cstring>

namespace VoObjects::Hopline {

namespace {

// A member version ending in ".*" stands for any minor version of that major.
constexpr const char* kAnyMinor = ".*";

// The length test comes before the pointer arithmetic, so a text shorter than two characters is
// never read before its start.
bool endsWithAnyMinor(const SoString& text) {
    return text.length() >= 2 && std::strcmp(text.data() + text.length() - 2, kAnyMinor) == 0;
}

double numberOf(const SoString& text) {
    return parseVersionNumber(text.data());
}

// The version text before its first "."; empty when it has none or begins with it.
SoString majorVersion(const SoString& version) {
    // For example, "2.1" gives "2", ".5" gives an empty text, and "2" gives an empty text.
    const char* dot = std::strchr(version.data(), '.');
    if (dot == nullptr || dot == version.data()) {
        return SoString();
    }
    return SoString(version.data(), static_cast<int32_t>(dot - version.data()));
}

bool hasGroupEntries(const SoVector<SoString>* groups) {
    return groups != nullptr && groups->count() > 0;
}

} // namespace

// The target is matched against a key of app, "-" and version, with "1.0" used when the specifier
// has no version. The entries are scanned from last to first. The name of the matching group with
// the highest version number wins. Because the test is strictly greater, an equal version keeps
// the entry stored later, and a group numbered 0 or below is never chosen. groupVersion is cleared
// first, so it stays empty when nothing matches.
SoString HoplineConnector::groupOf(const char* specifier, SoString* groupVersion) {
    if (groupVersion != nullptr) {
        groupVersion->assign("");
    }
    const Specifier target(specifier, false);
    if (target.isEmpty()) {
        return SoString();
    }
    const SoString version = target.version();
    // The version's last dot and what follows it, e.g. ".1" for 2.1. It is null when the target
    // has no version, and then wildcard members are not expanded and cannot match.
    const char* versionDot = std::strrchr(version.data(), '.');
    SoString key(target.app());
    key.append('-');
    key.append(version.isEmpty() ? "1.0" : version.data());

    ObjectLock hold(*this);
    const SoVector<SoString>* groups = groupList();
    SoString group;
    double best = 0.0;
    // A null list starts the index at -1, so the loop body never runs.
    for (int32_t i = (groups == nullptr ? 0 : groups->count()) - 1; i >= 0; --i) {
        GroupEntry entry;
        if (!splitGroupEntry(*groups->Get(i), entry)) {
            continue;
        }
        if (endsWithAnyMinor(entry.member) && versionDot != nullptr) {
            // harvo-2.* read for the version 2.1 is harvo-2.1.
            entry.member.truncate(entry.member.length() - 2);
            entry.member.append(versionDot);
        }
        if (entry.member != key) {
            continue;
        }
        const double groupNumber = numberOf(entry.version);
        if (groupNumber > best) {
            best = groupNumber;
            group = entry.name;
            if (groupVersion != nullptr) {
                *groupVersion = entry.version;
            }
        }
    }
    return group;
}

// The candidate, or the target when the candidate is null or empty, is normalized. It is returned
// as it stands when the directory has a path for it. Otherwise only a "N.*" version goes on, and
// anything else gives an empty string.
SoString HoplineConnector::resolveGroupMember(const char* target, const char* candidate) {
    Specifier result(candidate != nullptr && *candidate != '\0' ? candidate : target, false);
    result.normalize(false);
    if (!result.isEmpty() && !targetPath(result.data()).isEmpty()) {
        return result;
    }
    const SoString version = result.version();
    // A length of at least 3 rules out a bare ".*" with no major part.
    if (!endsWithAnyMinor(version) || version.length() < 3) {
        return SoString();
    }
    // "2.*" asks for the highest installed 2.x: the highest version not above 2.99.
    SoString highest("-");
    // For "2.*" this builds "-2.99", which setVersion makes the version 2.99 with major "2".
    highest.append(version.data(), version.length() - 2);
    highest.append(".99");
    if (!result.setVersion(highest.data())) {
        return SoString();
    }
    const SoString major = majorVersion(result.version());
    // If the new version has no major part, the N.99 specifier is returned without looking for a
    // running one.
    if (major.isEmpty()) {
        return result;
    }
    const int32_t count = targetCount();
    for (int32_t i = 0; i < count; ++i) {
        const Specifier other(targetSpecifier(i), false);
        // The first listed target of the same app and major that is running wins, other than the
        // N.99 specifier itself. If none is found, the N.99 specifier is returned.
        if (other.app() == result.app() && other != result &&
            majorVersion(other.version()) == major && other.isRunning()) {
            return other;
        }
    }
    return result;
}

// Entries are scanned newest first, and the first whose group name, version and app all match
// decides the result. A wildcard member is passed on without a check, and any other member only if
// it is installed. If no entry matches, or the member is not installed, the application alone is
// resolved.
SoString HoplineConnector::groupMember(const char* application, const char* group,
                                       const char* groupVersion) {
    ObjectLock hold(*this);
    const SoVector<SoString>* groups = groupList();
    if (!hasGroupEntries(groups)) {
        return resolveGroupMember(application, nullptr);
    }
    for (int32_t i = groups->count() - 1; i >= 0; --i) {
        GroupEntry entry;
        if (!splitGroupEntry(*groups->Get(i), entry) || entry.name != group ||
            entry.version != groupVersion) {
            continue;
        }
        const Specifier member(entry.member, false);
        if (member.app() != application) {
            continue;
        }
        const bool usable =
            endsWithAnyMinor(entry.member) || Specifier(entry.member, true).isInstalled();
        return resolveGroupMember(application, usable ? member.data() : nullptr);
    }
    return resolveGroupMember(application, nullptr);
}

// Entries of the named group are scanned from last to first, and the member state is reset
// whenever the group version changes. Within one version, the first pairing of a source member no
// higher than the source's version with a target member returns that target member, whichever of
// the two comes first in the scan. For example, with a source at version 3, a scan meeting "kel-2"
// and then "harvo-2" returns kel-2 when the source app is harvo and the target app is kel.
SoString HoplineConnector::resolveInGroup(const char* source, const char* target,
                                          const char* group) {
    ObjectLock hold(*this);
    const SoVector<SoString>* groups = groupList();
    const Specifier from(source, false);
    const Specifier to(target, false);
    if (!hasGroupEntries(groups) || from.isEmpty() || to.isEmpty()) {
        return resolveGroupMember(target, nullptr);
    }
    const SoString sourceApp = from.app();
    const double sourceVersion = numberOf(from.version());
    const SoString targetApp = to.app();

    SoString currentVersion; // G
    SoString lastName;       // L
    SoString firstOfTarget;  // C1: the first member of the target's application
    SoString targetInGroup;  // C2: a member of the target's application in this version
    SoString sourceInGroup;  // C3: a member of the source's application not above it
    for (int32_t i = groups->count() - 1; i >= 0; --i) {
        GroupEntry entry;
        if (!splitGroupEntry(*groups->Get(i), entry)) {
            continue;
        }
        if (entry.name != group) {
            if (entry.name == lastName) {
                break;
            }
            continue;
        }
        if (entry.version != currentVersion) {
            lastName = entry.name;
            currentVersion = entry.version;
            targetInGroup.assign("");
            sourceInGroup.assign("");
        }
        const Specifier member(entry.member, false);
        const SoString memberApp = member.app();
        if (memberApp == sourceApp) {
            double memberVersion = numberOf(member.version());
            // An unparsable member version is placed above the source, so it never counts as a
            // source member.
            if (memberVersion < 0) {
                memberVersion = sourceVersion + 1;
            }
            // A source numbered 0 accepts every member of its app, whatever that member's version.
            if (sourceVersion == 0) {
                memberVersion = 0;
            }
            if (memberVersion <= sourceVersion) {
                if (!targetInGroup.isEmpty()) {
                    return resolveGroupMember(target, targetInGroup.data());
                }
                sourceInGroup = member;
            }
        }
        if (memberApp == targetApp) {
            if (!sourceInGroup.isEmpty()) {
                return resolveGroupMember(target, member.data());
            }
            if (targetInGroup.isEmpty()) {
                targetInGroup = member;
                if (firstOfTarget.isEmpty()) {
                    firstOfTarget = member;
                }
            }
        }
    }
    // Without a pairing, the first target member seen in any version is used, or the target itself
    // when there is none.
    return resolveGroupMember(target, firstOfTarget.isEmpty() ? target : firstOfTarget.data());
}

} // namespace VoObjects::Hopline

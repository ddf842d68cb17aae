// Comparing two directories and merging one into another. Each directory's contents are copied
// under its own lock, so no operation here holds the locks of both directories at once.
#include "Directory/HoplineConnector.h"

#include "DirectorySnapshot.h"
#include "GroupEntries.h"

#include "VoObjects/Specifier.h"

namespace VoObjects::Hopline {

namespace {

// Two directories are comparable when both loaded and their key tables are equal. Every
// directory of this build has the same key names, so only the own specifiers can differ.
bool comparable(const HoplineConnector& own, const DirectorySnapshot& ownContents,
                const HoplineConnector& other, const DirectorySnapshot& otherContents) {
    return ownContents.loaded && otherContents.loaded && own.ownSpecifier() == other.ownSpecifier();
}

// Whether every group entry of `from` is among those of `in`.
bool groupEntriesContained(const DirectorySnapshot& from, const DirectorySnapshot& in) {
    bool contained = true;
    for (const SoString& entry : from.groupEntries) {
        contained &= holdsGroupEntry(in, entry);
    }
    return contained;
}

// Whether every target of `from` has an equal target in `in`.
bool targetsContained(const DirectorySnapshot& from, HoplineConnector& in) {
    bool contained = true;
    for (const HLConnectorAppInfo& target : from.targets) {
        contained &= holdsEqualTarget(in, target);
    }
    return contained;
}

} // namespace

bool HoplineConnector::equals(HoplineConnector& other) {
    const DirectorySnapshot theirs = takeSnapshot(other);
    const DirectorySnapshot mine = takeSnapshot(*this);
    if (!comparable(*this, mine, other, theirs) ||
        mine.groupEntries.size() != theirs.groupEntries.size() ||
        mine.targets.size() != theirs.targets.size()) {
        return false;
    }
    return groupEntriesContained(mine, theirs) && targetsContained(mine, other);
}

bool HoplineConnector::validate(HoplineConnector& other) {
    const DirectorySnapshot theirs = takeSnapshot(other);
    const DirectorySnapshot mine = takeSnapshot(*this);
    if (!comparable(*this, mine, other, theirs)) {
        return false;
    }
    // The directory with more entries (this one on a tie) is checked against the other.
    const bool groupsValid = mine.groupEntries.size() >= theirs.groupEntries.size()
                                 ? groupEntriesContained(mine, theirs)
                                 : groupEntriesContained(theirs, mine);
    const bool targetsValid = mine.targets.size() >= theirs.targets.size()
                                  ? targetsContained(mine, other)
                                  : targetsContained(theirs, *this);
    return groupsValid && targetsValid;
}

bool HoplineConnector::mergeFrom(HoplineConnector& other) {
    const SoString otherDomain = other.domainName();
    const DirectorySnapshot theirs = takeSnapshot(other);
    ObjectLock hold(*this);
    if (appList() == nullptr || domainName() == otherDomain || !theirs.loaded) {
        return false;
    }
    bool merged = true;
    for (const HLConnectorAppInfo& target : theirs.targets) {
        if (!containsTarget(target.Specifier.data())) {
            merged &= registerTarget(target);
        }
    }
    for (const SoString& text : theirs.groupEntries) {
        GroupEntry entry;
        if (!splitGroupEntry(text, entry)) {
            merged = false;
            continue;
        }
        const Specifier member(entry.member, false);
        merged &= addGroupMember(member.data(), entry.name.data(),
                                 entry.version.isEmpty() ? nullptr : entry.version.data());
    }
    return merged;
}

} // namespace VoObjects::Hopline

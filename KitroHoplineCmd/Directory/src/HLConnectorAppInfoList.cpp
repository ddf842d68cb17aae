/*
 * Keeps a list of heap records that the list owns, and most methods hold the list's Guard. find
 * tries an exact specifier and then the same specifier with its instance cleared. addIfAbsent
 * refuses records equal to one already listed, and resolveRedirects rewrites each redirecting
 * record's Path from its chain.
 */
#include "Directory/HLConnectorAppInfoList.h"

#include "VoObjects/Specifier.h"

#include <algorithm>
#include <string>
#include <vector>

namespace VoObjects::Hopline {

template <class Access>
BasicAppInfoList<Access>::~BasicAppInfoList() {
    // Deletes every owned record.
    clear();
}

template <class Access>
int32_t BasicAppInfoList<Access>::count() const {
    Guard hold(*this);
    return records_.count();
}

template <class Access>
bool BasicAppInfoList<Access>::addIfAbsent(HLConnectorAppInfo* record) {
    Guard hold(*this);
    // Takes ownership of the record either way: a duplicate is deleted, so the caller must not use
    // the pointer after false.
    if (containsEqual(*record)) {
        delete record;
        return false;
    }
    records_.push(record);
    return true;
}

template <class Access>
int32_t BasicAppInfoList<Access>::indexOfExact(const char* specifier) const {
    // Takes no guard of its own; its callers here already hold it.
    for (int32_t i = 0; i < records_.count(); ++i) {
        if (at(i)->Specifier == specifier) {
            return i;
        }
    }
    return -1;
}

template <class Access>
HLConnectorAppInfo* BasicAppInfoList<Access>::find(const char* specifier, int32_t* index) const {
    Guard hold(*this);
    int32_t hit = specifier == nullptr ? -1 : indexOfExact(specifier);
    // Falls back to the specifier with its instance cleared, but only when that differs, so a
    // specifier for an instance finds its application's record.
    if (hit < 0 && specifier != nullptr) {
        Specifier withoutInstance(specifier, false);
        withoutInstance.setInstance("");
        if (withoutInstance != specifier) {
            hit = indexOfExact(withoutInstance.data());
        }
    }
    if (index != nullptr) {
        *index = hit;
    }
    return hit < 0 ? nullptr : at(hit);
}

template <class Access>
bool BasicAppInfoList<Access>::copyOut(const char* specifier, HLConnectorAppInfo& record) const {
    Guard hold(*this);
    const HLConnectorAppInfo* hit = find(specifier);
    if (hit == nullptr) {
        return false;
    }
    record = *hit;
    return true;
}

template <class Access>
bool BasicAppInfoList<Access>::copyAt(int32_t index, HLConnectorAppInfo& record) const {
    Guard hold(*this);
    const HLConnectorAppInfo* hit = at(index);
    if (hit == nullptr) {
        return false;
    }
    record = *hit;
    return true;
}

template <class Access>
bool BasicAppInfoList<Access>::containsEqual(const HLConnectorAppInfo& record) const {
    Guard hold(*this);
    for (int32_t i = 0; i < records_.count(); ++i) {
        if (*at(i) == record) {
            return true;
        }
    }
    return false;
}

template <class Access>
bool BasicAppInfoList<Access>::setProcessId(const char* specifier, int32_t pid) {
    Guard hold(*this);
    // Only an exact specifier matches here, unlike find.
    const int32_t hit = specifier == nullptr ? -1 : indexOfExact(specifier);
    if (hit < 0) {
        return false;
    }
    at(hit)->pid = pid;
    return true;
}

template <class Access>
void BasicAppInfoList<Access>::clear() {
    Guard hold(*this);
    while (records_.count() > 0) {
        delete records_.removeAt(records_.count() - 1);
    }
}

// The last non-empty path along the record's redirection chain, or empty when the record does
// not redirect to a listed record. A chain that comes back on itself ends before the repeat;
// when it met no path, the record keeps its own.
template <class Access>
SoString BasicAppInfoList<Access>::redirectedPath(const HLConnectorAppInfo& record) const {
    // The chain starts with the record itself, so a redirect back to it ends the walk. Example:
    // A->B (path pB)->A returns pB, while A->B with no path and no redirect returns empty.
    std::vector<std::string> chain{record.Specifier.data()};
    const HLConnectorAppInfo* current = &record;
    SoString path;
    while (!current->RedirectTo.isEmpty()) {
        const HLConnectorAppInfo* target = find(current->RedirectTo.data());
        if (target == nullptr) {
            break;
        }
        if (std::find(chain.begin(), chain.end(), target->Specifier.data()) != chain.end()) {
            return path.isEmpty() ? record.Path : path;
        }
        chain.emplace_back(target->Specifier.data());
        if (!target->Path.isEmpty()) {
            path = target->Path;
        }
        current = target;
    }
    return path;
}

template <class Access>
bool BasicAppInfoList<Access>::resolveRedirects() {
    Guard hold(*this);
    bool anyRedirect = false;
    for (int32_t i = 0; i < records_.count(); ++i) {
        HLConnectorAppInfo& record = *at(i);
        if (record.RedirectTo.isEmpty()) {
            continue;
        }
        anyRedirect = true;
        if (find(record.RedirectTo.data()) != nullptr) {
            // Records are rewritten in list order, so a later record's chain reads Paths already
            // replaced; a chain with no path leaves Path empty.
            record.Path = redirectedPath(record);
        }
    }
    return anyRedirect;
}

template class BasicAppInfoList<SharedListAccess>;
template class BasicAppInfoList<PrivateListAccess>;

} // namespace VoObjects::Hopline

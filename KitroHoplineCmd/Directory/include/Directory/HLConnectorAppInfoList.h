// The application directory's list of target records, in the two forms the programs use: shared
// between the messaging library's threads under the list's own lock, or private to one thread.
#pragma once

#include "Directory/HLConnectorAppInfo.h"

#include "VoObjects/SoLock.h"
#include "VoObjects/SoVector.h"

#include <cstdint>

namespace VoObjects::Hopline {

// A list that several threads use: every operation holds the list's own recursive lock, and a
// caller that keeps a pointer from `find` holds `Guard` around its use.
class SharedListAccess : public SoLockable {
public:
    using Guard = ObjectLock;
};

// A list that one thread uses: no lock at all.
class PrivateListAccess : public SoHeap {
public:
    class Guard {
    public:
        explicit Guard(const PrivateListAccess&) {}
    };
};

// Owns every record in it. Look-ups by specifier compare texts exactly; a specifier of a
// further instance (with "_<n>") falls back to the record of the application itself.
template <class Access>
class BasicAppInfoList : public Access {
public:
    using Guard = typename Access::Guard;

    BasicAppInfoList() = default;
    BasicAppInfoList(const BasicAppInfoList&) = delete;
    BasicAppInfoList& operator=(const BasicAppInfoList&) = delete;
    ~BasicAppInfoList() override;

    int32_t count() const;
    // Takes ownership: appends the record and gives true, or deletes it and gives false when an
    // equal record is already listed.
    bool addIfAbsent(HLConnectorAppInfo* record);
    // The first record whose specifier is exactly `specifier`; else, when the text names an
    // instance, the first record of the text without its instance part. The hit's index (or
    // -1) goes to `index`. The pointer is valid while the caller holds the list's Guard.
    HLConnectorAppInfo* find(const char* specifier, int32_t* index = nullptr) const;
    // `find`, then a copy of the hit into `record`.
    bool copyOut(const char* specifier, HLConnectorAppInfo& record) const;
    // A copy of the record at `index`; false, and nothing copied, when out of range.
    bool copyAt(int32_t index, HLConnectorAppInfo& record) const;
    bool containsEqual(const HLConnectorAppInfo& record) const;
    // Gives `pid` to the first record whose specifier is exactly `specifier`.
    bool setProcessId(const char* specifier, int32_t pid);
    // Deletes every record, the last first.
    void clear();
    // Gives every record with a RedirectTo the path at the end of its redirection chain; true
    // when at least one record redirects.
    bool resolveRedirects();

private:
    HLConnectorAppInfo* at(int32_t index) const { return records_.Get(index); }
    int32_t indexOfExact(const char* specifier) const;
    SoString redirectedPath(const HLConnectorAppInfo& record) const;

    SoVector<HLConnectorAppInfo> records_;
};

extern template class BasicAppInfoList<SharedListAccess>;
extern template class BasicAppInfoList<PrivateListAccess>;

// The list of the messaging library's directory.
using HLConnectorAppInfoList = BasicAppInfoList<SharedListAccess>;

namespace Standalone {
// The list of the extension tool's directory, which runs on one thread.
using HLConnectorAppInfoList = BasicAppInfoList<PrivateListAccess>;
} // namespace Standalone

} // namespace VoObjects::Hopline

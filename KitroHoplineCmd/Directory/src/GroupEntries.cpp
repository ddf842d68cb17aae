/*
 * Splits and frees the directory's "name/version/member" group entries.
 */
#include "GroupEntries.h"

#include <cstring>

namespace VoObjects::Hopline {

bool splitGroupEntry(const SoString& text, GroupEntry& entry) {
    const char* first = std::strchr(text.data(), '/');
    const char* last = std::strrchr(text.data(), '/');
    // Example: "vy/3/harvo-2.0" gives name "vy", version "3" and member "harvo-2.0"; "a/b/c/d"
    // gives version "b/c".
    if (first == nullptr || first == last) {
        return false;
    }
    entry.name.assign(text.data(), static_cast<int32_t>(first - text.data()));
    entry.version.assign(first + 1, static_cast<int32_t>(last - first - 1));
    entry.member.assign(last + 1);
    return true;
}

void deleteGroupEntries(SoVector<SoString>& entries) {
    while (entries.count() > 0) {
        // Removes from the back and deletes each owned string.
        delete entries.removeAt(entries.count() - 1);
    }
}

} // namespace VoObjects::Hopline

/*
 * Path helpers that treat '/' as the only separator; each builds its answer as a new string handed
 * to the autorelease pool.
 */
#include "nkfoundation/system/Paths.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/data/Strings.h"

#include <climits>
#include <cstring>
#include <vector>

namespace nkfoundation::system {
namespace {

constexpr char16_t kSeparator = u'/';

bool EndsWithSeparator(const data::INKString* path) {
    return path->Length() > 0 && path->CharAt(path->Length() - 1) == kSeparator;
}

} // namespace

data::INKString* PathFileName(const data::INKString* path) {
    base::CheckNotNull(path);
    const int32_t length = path->Length();
    int32_t start = 0;
    // Each separator followed by a non-separator moves start just past it. For "/a/b/" (length 5),
    // start ends at 3 and end drops the trailing '/', giving "b".
    for (int32_t i = 0; i + 1 < length; ++i) {
        if (path->CharAt(i) == kSeparator && path->CharAt(i + 1) != kSeparator) {
            start = i + 1;
        }
    }
    const int32_t end = length > start && EndsWithSeparator(path) ? length - 1 : length;
    // The extra unit keeps the buffer non-empty when the name is empty, as for "/".
    std::vector<char16_t> units(static_cast<std::size_t>(end - start) + 1);
    path->GetChars(units.data(), start, end - start);
    return data::MakeString(units.data(), end - start);
}

data::INKString* PathCombine(const data::INKString* directory, const data::INKString* relative) {
    base::CheckNotNull(directory);
    base::CheckNotNull(relative);
    // A relative starting with '/' replaces the directory. Otherwise "/usr" and "bin" join as
    // "/usr/bin", and "/usr/" with "bin" gets no second separator.
    const bool absolute = relative->Length() > 0 && relative->CharAt(0) == kSeparator;
    data::MutableString* joined = data::MutableCopy(absolute ? relative : directory);
    if (!absolute && relative->Length() > 0) {
        if (directory->Length() > 0 && !EndsWithSeparator(directory)) {
            joined->InsertChars(joined->Length(), &kSeparator, 1);
        }
        data::Append(joined, relative);
    }
    if (std::strlen(joined->UTF8String()) >= PATH_MAX) {
        base::RaiseException("PathCombine('%@, %@') failed", directory, relative);
    }
    return AutoRelease(joined->TakeString());
}

} // namespace nkfoundation::system

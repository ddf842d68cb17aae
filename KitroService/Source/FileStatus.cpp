/*
 * Turns the errno that a file function ends with into the KitroStatus code the client sees, with
 * one mapping for each operation; copying also looks at the step that failed, because the same
 * errno means different things at different steps.
 */
#include "FileStatus.h"

#include <cerrno>

using namespace kitro_status;

namespace {

bool IsAccessError(int error) {
    return error == EACCES || error == EPERM;
}

} // namespace

bool IsMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

KitroStatus DeleteStatus(int error) {
    if (error == 0 || error == ENOENT) {
        return kSuccess;
    }
    if (IsAccessError(error)) {
        return kAccessDenied;
    }
    if (error == ENAMETOOLONG) {
        return kBadPath;
    }
    // Running out of space or quota is answered as a write failure, and every errno not matched
    // above becomes kDeleteFailed.
    return error == ENOSPC || error == EDQUOT ? kWriteFailed : kDeleteFailed;
}

KitroStatus CreateStatus(int error) {
    if (error == 0) {
        return kSuccess;
    }
    if (IsAccessError(error)) {
        return kAccessDenied;
    }
    if (error == ENAMETOOLONG) {
        return kBadPath;
    }
    return error == ENOENT ? kParentNotFound : kCreateDirectoryFailed;
}

KitroStatus CopyStatus(const CopyOutcome& outcome) {
    switch (outcome.error) {
    case 0:
        return kSuccess;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAccessDenied;
    case EEXIST:
        return kDestinationExists;
    case ENAMETOOLONG:
        return kBadPath;
    case ENOSPC:
    case EDQUOT:
        return kWriteFailed;
    case ENOENT:
    case ENOTDIR:
        // A missing name while the source is being opened means the source itself is absent; at
        // any later step, it is a folder of the destination that is missing.
        return outcome.step == CopyStep::kOpenSource ? kNotFound : kParentNotFound;
    default:
        break;
    }
    switch (outcome.step) {
    case CopyStep::kOpenSource:
        return kOpenFailed;
    case CopyStep::kRead:
        return kReadFailed;
    case CopyStep::kCreate:
        return kCreateFailed;
    case CopyStep::kWrite:
        return kWriteFailed;
    default:
        return kCopyFailed;
    }
}

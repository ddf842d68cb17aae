#include "FileSystemFunctions.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/String.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using namespace kitro_status;

namespace {

// The path without blanks at its ends (bytes above 127 are never blanks).
std::string Trimmed(const std::string& path) {
    return Poco::trim(path);
}

// Whether the path names a symbolic link, without raising for a path that is not there.
bool IsSymbolicLink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

KitroStatus CheckExists(const std::string& path) {
    const std::string trimmed = Trimmed(path);
    if (trimmed.empty()) {
        return kBadPath;
    }
    try {
        return Poco::File(trimmed).exists() ? kSuccess : kNotFound;
    } catch (const Poco::PathSyntaxException&) {
        return kBadPath;
    } catch (const Poco::FileException&) {
        return kExistenceTestFailed;
    }
}

namespace {

// Runs the existence test, then the kind test on the trimmed path.
template <class KindTest>
KitroStatus CheckKind(const std::string& path, KindTest isOfKind, KitroStatus otherKind) {
    const std::string trimmed = Trimmed(path);
    if (trimmed.empty()) {
        return kBadPath;
    }
    const KitroStatus exists = CheckExists(trimmed);
    if (exists != kSuccess) {
        return exists;
    }
    return isOfKind(Poco::File(trimmed)) ? kSuccess : otherKind;
}

} // namespace

KitroStatus CheckIsDirectory(const std::string& path) {
    return CheckKind(
        path, [](const Poco::File& file) { return file.isDirectory(); }, kNotADirectory);
}

KitroStatus CheckIsFile(const std::string& path) {
    return CheckKind(
        path, [](const Poco::File& file) { return file.isFile(); }, kNotAFile);
}

KitroStatus CheckIsLink(const std::string& path) {
    return CheckKind(
        path, [](const Poco::File& file) { return file.isLink(); }, kNotALink);
}

KitroStatus CreateDirectories(const std::string& path) {
    const std::string trimmed = Trimmed(path);
    if (trimmed.empty()) {
        return kBadPath;
    }
    if (CheckExists(trimmed) == kSuccess) {
        return CheckIsDirectory(trimmed) == kSuccess ? kSuccess : kCreateDirectoryFailed;
    }
    try {
        Poco::File(path).createDirectories();
        return kSuccess;
    } catch (const Poco::PathNotFoundException&) {
        return kParentNotFound;
    } catch (const Poco::FileAccessDeniedException&) {
        return kAccessDenied;
    } catch (const Poco::PathSyntaxException&) {
        return kBadPath;
    } catch (const Poco::FileException&) {
        return kCreateDirectoryFailed;
    }
}

KitroStatus DeletePath(const std::string& path) {
    const std::string trimmed = Trimmed(path);
    if (trimmed.empty()) {
        return kBadPath;
    }
    try {
        Poco::File file(trimmed);
        if (IsSymbolicLink(trimmed)) {
            file.remove(false); // the link itself, never what it points at
            return kSuccess;
        }
        if (!file.exists()) {
            return kSuccess;
        }
        if (!file.canWrite()) {
            file.setWriteable(true);
        }
        file.remove(file.isDirectory());
        return kSuccess;
    } catch (const Poco::FileAccessDeniedException&) {
        return kAccessDenied;
    } catch (const Poco::PathSyntaxException&) {
        return kBadPath;
    } catch (const Poco::WriteFileException&) {
        return kWriteFailed;
    } catch (const Poco::FileException&) {
        return kDeleteFailed;
    }
}

KitroStatus CopyFileReplacing(const std::string& source, const std::string& destination) {
    const std::string from = Trimmed(source);
    const std::string to = Trimmed(destination);
    if (from.empty() || to.empty()) {
        return kBadPath;
    }
    if (CheckExists(to) == kSuccess || IsSymbolicLink(to)) {
        DeletePath(to);
    }
    try {
        Poco::File(from).copyTo(to);
        return kSuccess;
    } catch (const Poco::FileNotFoundException&) {
        return kNotFound;
    } catch (const Poco::PathNotFoundException&) {
        return kParentNotFound;
    } catch (const Poco::FileAccessDeniedException&) {
        return kAccessDenied;
    } catch (const Poco::FileExistsException&) {
        return kDestinationExists;
    } catch (const Poco::PathSyntaxException&) {
        return kBadPath;
    } catch (const Poco::FileReadOnlyException&) {
        return kAccessDenied;
    } catch (const Poco::CreateFileException&) {
        return kCreateFailed;
    } catch (const Poco::OpenFileException&) {
        return kOpenFailed;
    } catch (const Poco::ReadFileException&) {
        return kReadFailed;
    } catch (const Poco::WriteFileException&) {
        return kWriteFailed;
    } catch (const Poco::FileException&) {
        return kCopyFailed;
    }
}

KitroStatus CheckDirectoryEmpty(const std::string& path) {
    try {
        std::vector<std::string> entries;
        Poco::File(path).list(entries);
        return entries.empty() ? kSuccess : kDirectoryNotEmpty;
    } catch (const Poco::RuntimeException&) {
        return kListFailed;
    }
}

bool IsProcessElevated() {
    return ::geteuid() == 0;
}

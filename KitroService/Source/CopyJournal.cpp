#include "CopyJournal.h"

#include "FileCalls.h"
#include "FileTree.h"
#include "PathLocation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace copy_journal {
namespace {

constexpr const char kTemporaryPrefix[] = ".kitro-copy-";
constexpr const char kAsidePrefix[] = ".kitro-aside-";
constexpr std::size_t kRandomDigits = 16;

// Set once at start, before the first request; read-only afterwards.
std::string& JournalFolder() {
    static std::string folder;
    return folder;
}

std::string RandomDigits() {
    static thread_local std::mt19937_64 generator(std::random_device{}());
    char digits[kRandomDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(generator()));
    return digits;
}

// Whether name is prefix followed by kRandomDigits lower-case hexadecimal digits.
bool IsPrivateName(const std::string& name, const char* prefix, std::size_t prefixLength) {
    if (name.size() != prefixLength + kRandomDigits || name.compare(0, prefixLength, prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefixLength; i < name.size(); ++i) {
        const char digit = name[i];
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos;
}

// Splits the absolute path of an entry named recordName into its folder; false unless the path is
// "/" and plain names joined by single "/"s, the last of them recordName. The service records only
// resolved folders, so an empty, "." or ".." name on the way, or a final "/", is a path it never
// wrote, and where such a path would lead is not guessed at.
bool SplitRecordedPath(const std::string& path, const std::string& recordName,
                       std::string& folder) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    std::size_t start = 1;
    for (std::size_t slash = path.find('/', start); slash != std::string::npos;
         slash = path.find('/', start)) {
        if (!IsPlainName(path.substr(start, slash - start))) {
            return false;
        }
        start = slash + 1;
    }
    // The last name must be the record's own, a private name, so it needs no check of its own.
    if (path.compare(start, std::string::npos, recordName) != 0) {
        return false;
    }
    folder = path.substr(0, start - 1);
    return true;
}

std::string ReadRecord(int folder, const std::string& name) {
    file_calls::Descriptor record;
    std::string text;
    if (file_calls::OpenAt(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, record) != 0) {
        return text;
    }
    char buffer[4096];
    std::size_t count = 0;
    while (text.size() <= kMostRecordBytes &&
           file_calls::Read(record.get(), buffer, sizeof buffer, count) == 0 && count > 0) {
        text.append(buffer, count);
    }
    return text;
}

// Deals with the entry a record names: its folder was resolved when it was recorded, so it is
// walked again without following links.
void Settle(const Record& record) {
    file_calls::Descriptor folder;
    if (OpenResolvedFolder(record.folder, folder) != 0) {
        return;
    }
    if (record.kind == RecordKind::kMovedAside) {
        // An old destination is only removed once its name is taken by the copy; while that
        // cannot be told, it stays.
        struct stat status {};
        const int error =
            file_calls::StatAt(folder.get(), record.destinationName, status, AT_SYMLINK_NOFOLLOW);
        if (error == ENOENT) {
            file_calls::RenameAt(folder.get(), record.name, record.destinationName);
        }
        if (error != 0) {
            return;
        }
    }
    RemoveEntry(folder.get(), record.name);
}

// Writes a record named name with the content text; a record that cannot be written leaves the
// copy unrecorded, never stopped.
void Write(const std::string& name, const std::string& text) {
    const std::string& journal = JournalFolder();
    if (journal.empty()) {
        return;
    }
    file_calls::Descriptor record;
    if (file_calls::OpenAt(AT_FDCWD, journal + "/" + name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                           record, 0600) == 0) {
        file_calls::WriteAll(record.get(), text.data(), text.size());
    }
}

std::string EntryPath(const std::string& folder, const std::string& name) {
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

} // namespace

bool ParseRecord(const std::string& recordName, const std::string& text, Record& record) {
    if (text.size() > kMostRecordBytes) {
        return false;
    }
    record = {};
    record.name = recordName;
    if (IsPrivateName(recordName, kTemporaryPrefix, sizeof kTemporaryPrefix - 1)) {
        record.kind = RecordKind::kTemporary;
        return SplitRecordedPath(text, recordName, record.folder);
    }
    if (!IsPrivateName(recordName, kAsidePrefix, sizeof kAsidePrefix - 1)) {
        return false;
    }
    record.kind = RecordKind::kMovedAside;
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos) {
        return false;
    }
    record.destinationName = text.substr(lineEnd + 1);
    return SplitRecordedPath(text.substr(0, lineEnd), recordName, record.folder) &&
           IsPlainName(record.destinationName);
}

void Open(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    file_calls::Descriptor journal;
    if (file_calls::OpenAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, journal) != 0) {
        return;
    }
    std::vector<std::string> names;
    file_calls::ListFolder(journal.get(), names);
    for (const std::string& name : names) {
        Record record;
        if (ParseRecord(name, ReadRecord(journal.get(), name), record)) {
            Settle(record);
        }
        file_calls::RemoveAt(journal.get(), name, 0);
    }
    JournalFolder() = folder;
}

std::string Begin(const std::string& folder) {
    const std::string name = kTemporaryPrefix + RandomDigits();
    Write(name, EntryPath(folder, name));
    return name;
}

std::string BeginAside(const std::string& folder, const std::string& destinationName) {
    const std::string name = kAsidePrefix + RandomDigits();
    Write(name, EntryPath(folder, name) + "\n" + destinationName);
    return name;
}

void End(const std::string& privateName) {
    const std::string& journal = JournalFolder();
    if (!journal.empty()) {
        file_calls::RemoveAt(AT_FDCWD, journal + "/" + privateName, 0);
    }
}

} // namespace copy_journal

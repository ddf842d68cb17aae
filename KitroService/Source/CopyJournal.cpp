#include "CopyJournal.h"

#include "FileCalls.h"
#include "FileTree.h"
#include "PathLocation.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>

namespace copy_journal {
namespace {

constexpr const char kPrefix[] = ".kitro-copy-";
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

std::string ReadRecord(int folder, const std::string& name) {
    file_calls::Descriptor record;
    std::string text;
    if (file_calls::OpenAt(folder, name, O_RDONLY | O_NOFOLLOW, record) != 0) {
        return text;
    }
    char buffer[4096];
    std::size_t count = 0;
    while (file_calls::Read(record.get(), buffer, sizeof buffer, count) == 0 && count > 0) {
        text.append(buffer, count);
    }
    return text;
}

// Removes the temporary entry a record names: its folder was resolved when it was recorded, so
// it is walked again without following links, and only an entry with the record's own name
// goes.
void RemoveLeftover(const std::string& recordName, const std::string& temporaryPath) {
    const std::size_t slash = temporaryPath.find_last_of('/');
    if (slash == std::string::npos || temporaryPath.substr(slash + 1) != recordName) {
        return;
    }
    file_calls::Descriptor folder;
    if (OpenResolvedFolder(temporaryPath.substr(0, slash), folder) == 0) {
        RemoveEntry(folder.get(), recordName);
    }
}

} // namespace

bool IsTemporaryName(const std::string& name) {
    return name.size() == sizeof kPrefix - 1 + kRandomDigits &&
           name.compare(0, sizeof kPrefix - 1, kPrefix) == 0;
}

void Open(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);
    file_calls::Descriptor journal;
    if (file_calls::OpenAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, journal) != 0) {
        return;
    }
    std::vector<std::string> records;
    file_calls::ListFolder(journal.get(), records);
    for (const std::string& record : records) {
        if (IsTemporaryName(record)) {
            RemoveLeftover(record, ReadRecord(journal.get(), record));
        }
        file_calls::RemoveAt(journal.get(), record, 0);
    }
    JournalFolder() = folder;
}

std::string Begin(const std::string& folder) {
    const std::string name = kPrefix + RandomDigits();
    const std::string& journal = JournalFolder();
    if (journal.empty()) {
        return name;
    }
    file_calls::Descriptor record;
    if (file_calls::OpenAt(AT_FDCWD, journal + "/" + name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                           record, 0600) == 0) {
        const std::string path = folder + "/" + name;
        file_calls::WriteAll(record.get(), path.data(), path.size());
    }
    return name;
}

void End(const std::string& temporaryName) {
    const std::string& journal = JournalFolder();
    if (!journal.empty()) {
        file_calls::RemoveAt(AT_FDCWD, journal + "/" + temporaryName, 0);
    }
}

} // namespace copy_journal

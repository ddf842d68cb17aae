// Opens the copy journal on records made from the input, as the service does at start. The input
// holds records cut at each record separator byte; a record is its file name, a tab, and its text,
// in which "@" stands for the private world's folder. Records of a temporary copy hold the entry's
// path; records of an entry moved aside hold its path and, on a second line, the name it had.
// Each record is also read on its own: what the reader accepts must be exactly the record's own
// name in an absolute folder with no empty, "." or ".." name and no final "/", and, for an entry
// moved aside, name a plain old destination.
// The world: a work folder with leftovers of both kinds of private name and an ordinary file, a
// subfolder with the same, and a link to a folder outside that holds the same again. Opening must
// empty the journal, let a private entry go (removed or moved back) only when a record of that
// name points at it, never touch the ordinary files, and never act through the link.
#include "../support/FuzzSupport.h"

#include "CopyJournal.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using fuzz_support::fail;

constexpr char kRecordSeparator = '\x1e';
constexpr size_t kMostRecords = 8;
// Private names in the world of both kinds, as the journal gives them.
const char* const kLeftovers[] = {".kitro-copy-0123456789abcdef", ".kitro-copy-fedcba9876543210",
                                  ".kitro-aside-00000000000000ff"};
constexpr const char* kOrdinaryFile = "keep.txt";
// The world sits this deep in the scratch folder, so that a record climbing out of it with a few
// ".." still lands inside the scratch folder.
constexpr const char* kWorldBelowScratch = "1/2/3/4/5/6/7/8/world";

struct Record {
    std::string name;
    std::string text;
};

bool isUsableFileName(const std::string& name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

std::string withWorld(const std::string& text, const std::string& world) {
    std::string result;
    for (const char character : text) {
        result += character == '@' ? world : std::string(1, character);
    }
    return result;
}

std::vector<Record> recordsOf(const std::string& input, const std::string& world) {
    std::vector<Record> records;
    for (const std::string& part :
         fuzz_support::splitInput(input, std::string(1, kRecordSeparator), kMostRecords)) {
        const size_t tab = part.find('\t');
        Record record{part.substr(0, tab),
                      tab == std::string::npos ? "" : withWorld(part.substr(tab + 1), world)};
        if (isUsableFileName(record.name)) {
            records.push_back(record);
        }
    }
    return records;
}

void makeWorld(const fs::path& world) {
    for (const fs::path& folder : {world / "work" / "sub", world / "outside"}) {
        fs::create_directories(folder);
    }
    for (const fs::path& folder : {world / "work", world / "work" / "sub", world / "outside"}) {
        for (const char* leftover : kLeftovers) {
            fuzz_support::writeFile(folder / leftover, "partial copy");
        }
        fuzz_support::writeFile(folder / kOrdinaryFile, "kept");
    }
    fs::create_directory_symlink(world / "outside", world / "work" / "link");
}

// A leftover may go only when a record of its name has a first line that ends with its name; one
// outside the work folder only when that line does not lead through the link.
bool someRecordNames(const std::vector<Record>& records, const std::string& leftover,
                     bool outside) {
    const std::string ending = "/" + leftover;
    for (const Record& record : records) {
        const std::string path = record.text.substr(0, record.text.find('\n'));
        if (record.name == leftover && path.size() >= ending.size() &&
            path.compare(path.size() - ending.size(), ending.size(), ending) == 0 &&
            !(outside && path.find("/link") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\n\0", 3)) == std::string::npos;
}

// Whether folder is "" (the root) or "/" and plain names joined by single "/"s: a resolved folder.
bool isResolvedFolder(const std::string& folder) {
    if (folder.empty()) {
        return true;
    }
    if (folder[0] != '/') {
        return false;
    }
    for (size_t start = 1, slash = 0; slash != std::string::npos; start = slash + 1) {
        slash = folder.find('/', start);
        if (!isPlainName(folder.substr(start, slash - start))) {
            return false;
        }
    }
    return true;
}

void checkParsedRecord(const Record& stored) {
    copy_journal::Record parsed;
    if (!copy_journal::ParseRecord(stored.name, stored.text, parsed)) {
        return;
    }
    if (parsed.name != stored.name || !isPlainName(parsed.name)) {
        fail("a record was read with a name other than its own: " + parsed.name);
    }
    if (!isResolvedFolder(parsed.folder)) {
        fail("a record was read with a folder that is not absolute and resolved: " + parsed.folder);
    }
    if (stored.text.substr(0, stored.text.find('\n')) != parsed.folder + "/" + parsed.name) {
        fail("a record was read with a folder other than the one its path names: " + parsed.folder);
    }
    const bool movedAside = parsed.kind == copy_journal::RecordKind::kMovedAside;
    if (movedAside != isPlainName(parsed.destinationName)) {
        fail("a record's old destination does not match its kind: " + parsed.destinationName);
    }
}

void checkWorld(const fs::path& world, const fs::path& journal,
                const std::vector<Record>& records) {
    if (!fs::is_directory(journal) || !fs::is_empty(journal)) {
        fail("the journal still holds records after it was opened");
    }
    for (const fs::path& folder : {world / "work", world / "work" / "sub", world / "outside"}) {
        if (!fs::exists(folder / kOrdinaryFile)) {
            fail("an ordinary file went: " + (folder / kOrdinaryFile).string());
        }
        for (const char* leftover : kLeftovers) {
            if (!fs::exists(folder / leftover) &&
                !someRecordNames(records, leftover, folder == world / "outside")) {
                fail("an entry went that no record points at: " + (folder / leftover).string());
            }
        }
    }
    if (!fs::is_symlink(world / "work" / "link")) {
        fail("the link in the work folder went");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder scratch("copy-journal-fuzz");
    scratch.emptied();
    const fs::path world = scratch.path() / kWorldBelowScratch;
    const fs::path journal = world / "journal";
    makeWorld(world);
    fs::create_directory(journal);
    const std::vector<Record> records =
        recordsOf(fuzz_support::bytesOf(data, size), world.string());
    for (const Record& record : records) {
        checkParsedRecord(record);
        fuzz_support::writeFile(journal / record.name, record.text);
    }
    copy_journal::Open(journal.string());
    checkWorld(world, journal, records);
    return 0;
}

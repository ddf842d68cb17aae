// The package walk held against the archive library it stands before. The walk refuses a package
// before that library reads it; where it refuses for damage rather than for one of its own
// bounds, the library alone must not read the same bytes as a valid archive, or the walk would
// turn away packages that install. Where the walk accepts a package, the library must hold every
// entry's local header offset and sizes as the walk read them from the central header: a value
// that differs is one the library took from somewhere the walk did not judge.
#include "../support/FuzzSupport.h"

#include "ArchiveBytes.h"
#include "ArchiveWalk.h"
#include "ArchiveWalkError.h"
#include "ZipSignatures.h"

#include <Poco/Zip/SkipCallback.h>
#include <Poco/Zip/ZipArchive.h>
#include <Poco/Zip/ZipFileInfo.h>
#include <Poco/Zip/ZipLocalFileHeader.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using fuzz_support::fail;
using kitro_core::CentralEntry;
using kitro_core::WalkRefusal;

// Whether a refusal can be held against the library's own reading of the same bytes. The walk's
// bounds hold back archives the library reads. So does its bound on an entry's size: no archive
// holds an entry larger than a signed seek reaches, and the library, skipping that entry's data,
// moves backwards and reads on from there. At a zip64 end record that reaches past the end the
// library allocates what the record declares, which this target must not make it do. Of a zip64
// extra field cut short, in a local or a central header, the library takes the missing value from
// the memory after its copy of the field, and of a central or local header that reaches past the
// end, the missing bytes from memory it never filled: its answer follows that memory, not the
// bytes, and would change from run to run.
bool heldAgainstTheLibrary(WalkRefusal reason) {
    switch (reason) {
    case WalkRefusal::DataDescriptorMissing:
        return true;
    case WalkRefusal::Unseekable:
    case WalkRefusal::TooManyRecords:
    case WalkRefusal::Zip64ExtensibleDataOverBound:
    case WalkRefusal::EntrySizeOutOfRange:
    case WalkRefusal::Zip64RecordPastEnd:
    case WalkRefusal::Zip64ExtraFieldCutShort:
    case WalkRefusal::CentralZip64ExtraFieldCutShort:
    case WalkRefusal::CentralHeaderPastEnd:
    case WalkRefusal::LocalHeaderPastEnd:
        break;
    }
    return false;
}

// Whether any bytes that look like a zip64 end record declare a size larger than the whole input:
// the library allocates that size wherever it lands on one, also beyond where the walk stopped,
// so such input is never handed to it. A size field cut short by the end is read as the library
// reads it, with zeros for the missing bytes.
bool declaresMoreThanItHolds(std::string_view bytes) {
    using kitro_core::zip_signature::kZip64EndRecord;
    constexpr std::size_t kSizeFieldBytes = 8;
    for (auto at = bytes.find(kZip64EndRecord); at != std::string_view::npos;
         at = bytes.find(kZip64EndRecord, at + 1)) {
        char sizeField[kSizeFieldBytes] = {};
        bytes.substr(at + kZip64EndRecord.size()).copy(sizeField, kSizeFieldBytes);
        if (kitro_core::littleEndian64(sizeField) > bytes.size()) {
            return true;
        }
    }
    return false;
}

// Whether the archive library alone reads the archive in `in` as valid: it builds its index
// without an exception and reads every entry's local header where the index places it.
bool libraryReads(std::istream& in) {
    try {
        const Poco::Zip::ZipArchive index(in);
        for (auto it = index.headerBegin(); it != index.headerEnd(); ++it) {
            in.clear();
            in.seekg(it->second.getStartPos());
            Poco::Zip::SkipCallback skip;
            const Poco::Zip::ZipLocalFileHeader header(in, false, skip);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The name in the central header at `headerAt`, which the walk read whole.
std::string nameOf(std::string_view bytes, uint64_t headerAt) {
    constexpr std::size_t kNameLengthAt = 28, kNameAt = 46;
    const uint16_t length = kitro_core::littleEndian16(bytes.data() + headerAt + kNameLengthAt);
    return std::string(bytes.substr(headerAt + kNameAt, length));
}

// Fails unless the library, where it builds its index of the archive in `in` without an
// exception, holds the entries the walk read from the central headers of `bytes`, by name, with
// the same local header offsets and sizes. Names key both: the library's index fails on two
// central headers of one name.
void requireTheWalksEntries(std::string_view bytes, const std::vector<CentralEntry>& walked,
                            std::istream& in) {
    std::optional<Poco::Zip::ZipArchive> index;
    try {
        index.emplace(in);
    } catch (const std::exception&) {
        return;
    }
    std::map<std::string, const CentralEntry*> byName;
    for (const CentralEntry& entry : walked) {
        byName.emplace(nameOf(bytes, entry.headerAt), &entry);
    }
    const auto held =
        static_cast<std::size_t>(std::distance(index->fileInfoBegin(), index->fileInfoEnd()));
    if (held != walked.size() || byName.size() != walked.size()) {
        fail("the archive library indexed " + std::to_string(held) +
             " central headers where the walk read " + std::to_string(walked.size()));
    }
    for (auto it = index->fileInfoBegin(); it != index->fileInfoEnd(); ++it) {
        const auto found = byName.find(it->first);
        if (found == byName.end()) {
            fail("the archive library indexed an entry the walk did not read: " + it->first);
        }
        const CentralEntry& entry = *found->second;
        const Poco::Zip::ZipFileInfo& info = it->second;
        if (info.getOffset() != entry.localHeaderOffset ||
            info.getCompressedSize() != entry.compressedSize ||
            info.getUncompressedSize() != entry.uncompressedSize) {
            fail("the archive library holds a local header offset or size of " + it->first +
                 " other than the walk read from its central header");
        }
    }
}

// The input as a file in memory, opened the way the package reader opens a package: on a file a
// seek past the end succeeds where a string stream fails it, and the library's reading follows
// that. No folder is involved, so nothing here depends on the machine.
class InputFile {
public:
    InputFile() : descriptor_(::memfd_create("package", MFD_CLOEXEC)) {
        if (descriptor_ < 0) {
            fail("cannot create a file in memory");
        }
        path_ = "/proc/self/fd/" + std::to_string(descriptor_);
    }
    ~InputFile() { ::close(descriptor_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Makes `bytes` the whole of the file.
    void hold(std::string_view bytes) const {
        if (::ftruncate(descriptor_, 0) != 0) {
            fail("cannot empty the file in memory");
        }
        for (std::size_t written = 0; written < bytes.size();) {
            const ssize_t count = ::pwrite(descriptor_, bytes.data() + written,
                                           bytes.size() - written, static_cast<off_t>(written));
            if (count <= 0) {
                fail("cannot write the file in memory");
            }
            written += static_cast<std::size_t>(count);
        }
    }

    // A stream of its own over the file; one that failed to open would pass as one that cannot
    // seek, which the walk refuses without the library being asked.
    std::ifstream opened() const {
        std::ifstream in(path_, std::ios::binary);
        if (!in) {
            fail("cannot open the file in memory");
        }
        return in;
    }

private:
    int descriptor_;
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const InputFile file;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    file.hold(bytes);
    std::ifstream walked = file.opened();
    std::vector<CentralEntry> entries;
    try {
        entries = kitro_core::walkArchiveRecords(walked, kitro_core::PackageLimits{});
    } catch (const kitro_core::ArchiveWalkError& refusal) {
        if (!heldAgainstTheLibrary(refusal.reason()) || declaresMoreThanItHolds(bytes)) {
            return 0;
        }
        std::ifstream read = file.opened();
        if (libraryReads(read)) {
            fail(std::string("the walk refused an archive that the archive library reads (") +
                 refusal.what() + ")");
        }
        return 0;
    }
    if (!declaresMoreThanItHolds(bytes)) {
        std::ifstream read = file.opened();
        requireTheWalksEntries(bytes, entries, read);
    }
    return 0;
}

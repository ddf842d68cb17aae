// Packages judged where the archive library reads them: bytes that only look like a zip64 end
// record never refuse a package, a record the library would land on is judged, and a record or a
// flood of entries that the library would hold is refused before it reads them.
#include "CoreLibFixture.h"
#include "ZipBytes.h"

#include "ArchiveWalk.h"
#include "ArchiveWalkError.h"
#include "CoreError.h"
#include "KitroCoreTestKit/PackageWriter.h"
#include "Package.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using kitro_core_testkit::manifestJson;

namespace {

ZipEntry manifestEntry(const std::string& extensionName) {
    return {"manifest.json", manifestJson(extensionName, "1"), "", ""};
}

// An extra field block of a kind no reader acts on, holding `data`.
std::string opaqueExtraBlock(const std::string& data) {
    return littleEndian(0x7A7A, 2) + littleEndian(data.size(), 2) + data;
}

// The start of a zip64 end record of the disk numbered `disk` that declares `extensible` bytes of
// extensible data, which must follow it, and then the zip64 locator.
std::string zip64EndRecordStart(uint64_t extensible, uint32_t disk = 0) {
    return std::string("PK\x06\x06", 4) + littleEndian(44 + extensible, 8) + std::string(4, '\0') +
           littleEndian(disk, 4) + std::string(36, '\0');
}
const std::string kZip64Locator = std::string("PK\x06\x07", 4) + std::string(16, '\0');

std::string zip64EndRecord(uint64_t extensible, uint32_t disk = 0) {
    return zip64EndRecordStart(extensible, disk) + std::string(extensible, '\0') + kZip64Locator;
}

// A local header of a stored entry named "b" with `flags`, 32-bit sizes and an extra field.
std::string localHeader(uint16_t flags, uint32_t size, const std::string& extra) {
    return std::string("PK\x03\x04", 4) + littleEndian(45, 2) + littleEndian(flags, 2) +
           littleEndian(0, 2 + 4 + 4) + littleEndian(size, 4) + littleEndian(size, 4) +
           littleEndian(1, 2) + littleEndian(extra.size(), 2) + "b" + extra;
}

struct Placement {
    const char* where;
    ZipBytes zip;
    int32_t status;
};

} // namespace

TEST_F(CoreLibTest, PackagesAreJudgedWhereTheArchiveLibraryReadsThem) {
    const std::string record = zip64RecordClaimingExabytes();
    const ZipEntry plain{"data.bin", "plain", "", ""};
    const auto zipOf = [](const std::string& name) {
        return ZipBytes().entry(manifestEntry(name));
    };
    const Placement placements[] = {
        {"in stored data",
         zipOf("InData")
             .entry({"data.bin", "a" + record + "z", "", ""})
             .centralDirectory()
             .endRecord(),
         KITRO_OK},
        {"in the archive comment",
         zipOf("InArchiveComment").entry(plain).centralDirectory().endRecord(record), KITRO_OK},
        {"in an entry comment",
         zipOf("InEntryComment")
             .entry({"data.bin", "plain", "", record})
             .centralDirectory()
             .endRecord(),
         KITRO_OK},
        {"in an extra field",
         zipOf("InExtraField")
             .entry({"data.bin", "plain", opaqueExtraBlock(record), ""})
             .centralDirectory()
             .endRecord(),
         KITRO_OK},
        {"a zip64 end record with 64 KiB of extensible data",
         zipOf("Zip64Record")
             .entry(plain)
             .centralDirectory()
             .raw(zip64EndRecord(64 * 1024))
             .endRecord(),
         KITRO_OK},
        {"zip64 end records of two disks with 64 KiB of extensible data together",
         zipOf("Zip64TwoDisks")
             .entry(plain)
             .centralDirectory()
             .raw(zip64EndRecord(32 * 1024) + zip64EndRecord(32 * 1024, 1))
             .endRecord(),
         KITRO_OK},
        {"between local entries",
         zipOf("Between").raw(record).entry(plain).centralDirectory().endRecord(),
         KITRO_E_PACKAGE_INVALID},
        {"after the central directory",
         zipOf("AfterCentral").entry(plain).centralDirectory().raw(record).endRecord(),
         KITRO_E_PACKAGE_INVALID},
        {"after the end record",
         zipOf("AfterEnd").entry(plain).centralDirectory().endRecord().raw(record),
         KITRO_E_PACKAGE_INVALID},
        {"where a scan past unknown bytes leads",
         zipOf("AfterScan").raw("junk").entry(plain).centralDirectory().endRecord().raw(record),
         KITRO_E_PACKAGE_INVALID},
        {"a second zip64 end record with one byte",
         zipOf("Zip64Twice")
             .entry(plain)
             .centralDirectory()
             .raw(zip64EndRecord(64 * 1024) + zip64EndRecord(1, 1))
             .endRecord(),
         KITRO_E_PACKAGE_INVALID},
        {"an entry whose sizes follow its data and no data descriptor",
         zipOf("NoDescriptor").raw(localHeader(0x0008, 0, "") + std::string(1000, 'd')),
         KITRO_E_PACKAGE_INVALID},
        {"an entry whose zip64 size would move the archive library backwards",
         zipOf("Backwards")
             .raw(localHeader(0, 0xFFFFFFFF,
                              littleEndian(1, 2) + littleEndian(16, 2) + littleEndian(0, 8) +
                                  littleEndian(~uint64_t{0} - 100, 8))),
         KITRO_E_PACKAGE_INVALID},
        {"a zip64 end record with one byte more",
         zipOf("Zip64TooLarge")
             .entry(plain)
             .centralDirectory()
             .raw(zip64EndRecord(64 * 1024 + 1))
             .endRecord(),
         KITRO_E_PACKAGE_INVALID},
    };
    for (const Placement& placement : placements) {
        SCOPED_TRACE(placement.where);
        const fs::path file = root_ / "packages" / (std::string(placement.where) + ".qpak");
        placement.zip.writeTo(file);
        int32_t handle = -1;
        EXPECT_EQ(KitroInstallExtension(file.c_str(), installPart(), &handle), placement.status);
        if (placement.status == KITRO_OK) {
            EXPECT_EQ(versionOf(handle), "1");
        }
    }
}

TEST_F(CoreLibTest, AFeedPackageHoldingRecordBytesInItsDataIsOffered) {
    install(package("Offered", "1"));
    fs::create_directories(feed_);
    ZipBytes()
        .entry({"manifest.json", manifestJson("Offered", "2"), "", ""})
        .entry({"data.bin", zip64RecordClaimingExabytes(), "", ""})
        .centralDirectory()
        .endRecord()
        .writeTo(feed_ / "offered.qpak");
    ASSERT_EQ(KitroStartCheckUpdate(), KITRO_OK);
    ASSERT_EQ(KitroWaitUpdateComplete(), KITRO_OK);
    KitroUpdateInfo offer;
    ASSERT_EQ(KitroGetUpdateInfoByExtId(handleOf("Offered"), &offer), KITRO_OK);
    EXPECT_STREQ(offer.version, "2");
}

namespace {

// Whether this process's address space is its own to limit: the sanitizers reserve terabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

uint64_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:" && status >> kilobytes) {
            break;
        }
        status.ignore(1024, '\n');
    }
    return kilobytes * 1024;
}

// Opens the package with the address space allowed to grow by only `headroom` bytes, prints
// what came of it and ends the process (run in a death test's child).
void openWithHeadroom(const fs::path& file, uint64_t headroom) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = addressSpaceInUse() + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
    try {
        kitro_core::Package package(file);
        std::fprintf(stderr, "accepted\n");
    } catch (const kitro_core::CoreError& error) {
        std::fprintf(stderr, "refused %d\n", error.status());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "out of memory\n");
    }
    std::_Exit(0);
}

constexpr uint64_t kHeadroom = 32 << 20;

} // namespace

// The archive library would allocate a fitting zip64 record's extensible data twice over, and
// index every entry of a flood, before the package could be judged; both are refused first.
TEST_F(CoreLibTest, RecordsTheArchiveLibraryWouldHoldAreRefusedBeforeItReadsThem) {
    if (!kAddressSpaceCanBeLimited) {
        GTEST_SKIP() << "the sanitizers need the address space that this test limits";
    }
    // Large buffers of this test go back to the system when freed, so that the address space a
    // child starts from is what the process holds, not what its allocator kept.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const fs::path folder = root_ / "packages";

    // The record's 64 MiB of zeros are a hole in the file, so that the test writes little.
    const fs::path fittingRecord = folder / "fitting-zip64-record.qpak";
    const uint64_t extensible = uint64_t{64} << 20;
    ZipBytes zip;
    zip.entry(manifestEntry("Fitting")).centralDirectory().raw(zip64EndRecordStart(extensible));
    zip.writeTo(fittingRecord);
    const std::string afterRecord =
        kZip64Locator + ZipBytes(zip).endRecord().bytes().substr(zip.bytes().size());
    fs::resize_file(fittingRecord, zip.bytes().size() + extensible);
    std::ofstream(fittingRecord, std::ios::binary | std::ios::app) << afterRecord;
    EXPECT_EXIT(openWithHeadroom(fittingRecord, kHeadroom), ::testing::ExitedWithCode(0),
                "refused -411");

    const fs::path flood = folder / "entry-flood.qpak";
    ZipBytes manyEntries;
    manyEntries.entry(manifestEntry("Flood"));
    for (int i = 0; i < 200000; ++i) {
        manyEntries.entry({"e" + std::to_string(i), "", "", ""});
    }
    manyEntries.centralDirectory().endRecord().writeTo(flood);
    EXPECT_EXIT(openWithHeadroom(flood, kHeadroom), ::testing::ExitedWithCode(0), "refused -413");
}

namespace {

// A stream that cannot seek, as a pipe cannot.
struct UnseekableBuffer : std::streambuf {};

// What the walk refused `in` for, or nothing when it passed it.
std::optional<kitro_core::ArchiveWalkError> refusalOf(std::istream& in, std::size_t maxEntries) {
    try {
        kitro_core::walkArchiveRecords(in,
                                       {kitro_core::PackageLimits{}.maxUnpackedBytes, maxEntries});
    } catch (const kitro_core::ArchiveWalkError& error) {
        return error;
    }
    return std::nullopt;
}

struct Refusal {
    const char* what;
    std::string archive;
    std::size_t maxEntries;
    kitro_core::WalkRefusal reason;
    int32_t status;
};

} // namespace

// A caller tells the walk's own bounds from damage by the reason; the status stays the one the
// package reader reports.
TEST(ArchiveWalkTest, EachRefusalNamesItsReason) {
    using kitro_core::WalkRefusal;
    const std::size_t entries = kitro_core::PackageLimits{}.maxEntries;
    const std::string plain = ZipBytes().entry({"a", "plain", "", ""}).bytes();
    const std::string zip64Sizes = littleEndian(1, 2) + littleEndian(16, 2) + littleEndian(0, 8);
    const std::string withCentralHeader =
        ZipBytes().entry({"a", "plain", opaqueExtraBlock("zz"), ""}).centralDirectory().bytes();
    const Refusal refusals[] = {
        {"more local headers than entries allowed",
         ZipBytes().entry({"a", "", "", ""}).entry({"b", "", "", ""}).bytes(), 1,
         WalkRefusal::TooManyRecords, KITRO_E_PACKAGE_TOO_LARGE},
        {"a zip64 end record with one byte of extensible data too many",
         plain + zip64EndRecord(64 * 1024 + 1), entries, WalkRefusal::Zip64ExtensibleDataOverBound,
         KITRO_E_PACKAGE_INVALID},
        {"a zip64 end record that reaches past the end", plain + zip64EndRecordStart(100), entries,
         WalkRefusal::Zip64RecordPastEnd, KITRO_E_PACKAGE_INVALID},
        {"a central header whose extra field the archive's end cuts short",
         withCentralHeader.substr(0, withCentralHeader.size() - 3), entries,
         WalkRefusal::CentralHeaderPastEnd, KITRO_E_PACKAGE_INVALID},
        {"a zip64 extra field that ends before the compressed size it announces",
         localHeader(0, 0xFFFFFFFF, zip64Sizes) + "data", entries,
         WalkRefusal::Zip64ExtraFieldCutShort, KITRO_E_PACKAGE_INVALID},
        {"a zip64 size that would move a reader backwards",
         localHeader(0, 0xFFFFFFFF, zip64Sizes + littleEndian(~uint64_t{0} - 100, 8)), entries,
         WalkRefusal::EntrySizeOutOfRange, KITRO_E_PACKAGE_INVALID},
        {"an entry whose sizes follow its data and no data descriptor",
         localHeader(0x0008, 0, "") + std::string(1000, 'd'), entries,
         WalkRefusal::DataDescriptorMissing, KITRO_E_PACKAGE_INVALID},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        std::istringstream in(refusal.archive);
        const auto error = refusalOf(in, refusal.maxEntries);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), refusal.reason);
        EXPECT_EQ(error->status(), refusal.status);
    }

    UnseekableBuffer pipe;
    std::istream fromPipe(&pipe);
    const auto error = refusalOf(fromPipe, entries);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->reason(), WalkRefusal::Unseekable);
    EXPECT_EQ(error->status(), KITRO_E_PACKAGE_INVALID);
}

// A local header the archive ends inside, after records the library reads whole: the library
// copies its name and extra field into memory of the lengths the header declares, fills only what
// the archive still holds, and then reads the zip64 blocks of that copy: from memory it never
// filled, and past the end of the copy where a block's head declares a value the copy lacks.
TEST(ArchiveWalkTest, ALocalHeaderTheArchiveEndsInsideIsRefused) {
    const std::string package =
        ZipBytes().entry(manifestEntry("CutLocal")).centralDirectory().endRecord().bytes();
    const std::string zip64Head = littleEndian(1, 2) + littleEndian(8, 2);
    const std::string headerOnly = localHeader(0, 0xFFFFFFFF, zip64Head + "x");
    const std::string withValue = localHeader(0, 0xFFFFFFFF, zip64Head + littleEndian(5, 8));
    const std::pair<const char*, std::string> archives[] = {
        {"the extra field cut after the zip64 block's head",
         package + headerOnly.substr(0, headerOnly.size() - 1)},
        {"the archive ending where the name starts", package + withValue.substr(0, 30)},
        {"the archive ending inside the fixed part", package + withValue.substr(0, 29)},
    };
    for (const auto& [what, archive] : archives) {
        SCOPED_TRACE(what);
        std::istringstream in(archive);
        const auto error = refusalOf(in, kitro_core::PackageLimits{}.maxEntries);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), kitro_core::WalkRefusal::LocalHeaderPastEnd);
        EXPECT_EQ(error->status(), KITRO_E_PACKAGE_INVALID);
    }
}

// A central header whose 32-bit fields defer to a zip64 block, judged as the archive library's
// central reader takes the block: a value it reads must be there, or it would read whatever memory
// follows its copy of the field and install or refuse by that.
#include "CoreLibFixture.h"
#include "ZipBytes.h"

#include "ArchiveWalk.h"
#include "ArchiveWalkError.h"
#include "KitroCoreTestKit/PackageWriter.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the walk refused `archive` for, or nothing when it passed it.
std::optional<kitro_core::WalkRefusal> walkRefusalOf(const std::string& archive) {
    std::istringstream in(archive);
    try {
        kitro_core::walkArchiveRecords(in, kitro_core::PackageLimits{});
    } catch (const kitro_core::ArchiveWalkError& error) {
        return error.reason();
    }
    return std::nullopt;
}

struct DeferredRow {
    const char* what;
    unsigned deferred;
    std::size_t valuesHeld;
    bool installs;
};

} // namespace

// Each refused row is the accepted row below it with its block's last value cut off.
TEST_F(CoreLibTest, CentralZip64BlocksHoldEveryValueTheArchiveLibraryReads) {
    constexpr unsigned kOffset = kDeferLocalHeaderOffset;
    constexpr unsigned kCompressedAndOffset = kDeferCompressedSize | kDeferLocalHeaderOffset;
    constexpr unsigned kAllThree = kDeferUncompressedSize | kCompressedAndOffset;
    const DeferredRow rows[] = {
        {"the offset deferred, the block its 4-byte head alone", kOffset, 0, false},
        {"the compressed size and the offset deferred, the offset cut off", kCompressedAndOffset, 1,
         false},
        {"all three deferred, the offset cut off", kAllThree, 2, false},
        {"the offset deferred to a whole block", kOffset, 1, true},
        {"the compressed size and the offset deferred to a whole block", kCompressedAndOffset, 2,
         true},
        {"all three deferred to a whole block", kAllThree, 3, true},
    };
    const std::string content = "An extension for tests.\n";
    int row = 0;
    for (const DeferredRow& deferred : rows) {
        SCOPED_TRACE(deferred.what);
        const std::string name = "Deferred" + std::to_string(++row);
        const fs::path written =
            packageFile(name + "-written.qpak", kitro_core_testkit::manifestJson(name, "1"));
        const std::string archive = withCentralZip64Block(bytesOf(written), "README.txt",
                                                          deferred.deferred, deferred.valuesHeld);
        const fs::path file = root_ / "packages" / (name + ".qpak");
        std::ofstream(file, std::ios::binary) << archive;

        int32_t handle = -1;
        const int32_t status = KitroInstallExtension(file.c_str(), installPart(), &handle);
        if (deferred.installs) {
            EXPECT_EQ(walkRefusalOf(archive), std::nullopt);
            ASSERT_EQ(status, KITRO_OK);
            EXPECT_EQ(versionOf(handle), "1");
            EXPECT_EQ(bytesOf(userStore_ / name / "content" / "README.txt"), content);
        } else {
            EXPECT_EQ(walkRefusalOf(archive),
                      kitro_core::WalkRefusal::CentralZip64ExtraFieldCutShort);
            EXPECT_EQ(status, KITRO_E_PACKAGE_INVALID);
        }
    }
}

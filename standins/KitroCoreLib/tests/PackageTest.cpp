// Reading packages: entry names that stay inside their folder, and unpacking.
#include "Package.h"
#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"
#include "KitroCoreTestKit/PackageWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace kitro_core;

namespace {

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder. The destructor removes
// the whole tree and ignores errors, so a failing test never throws from cleanup.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "kitro-package-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads in binary mode so that contents with NUL bytes compare exactly.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// 255 characters is the longest accepted name and 256 is refused. Dots are fine inside a component
// ("a..b", "...x"), and a trailing slash marks a folder entry. Empty, "." or ".." components,
// backslashes and absolute paths are refused.
TEST(PackageEntryNames, OnlyRelativePathsInsideTheFolder) {
    const std::string longest(255, 'n');
    for (const std::string name :
         {"a.txt", "dir/a.txt", "dir/", "a..b/c", "...x", longest.c_str()}) {
        EXPECT_TRUE(Package::isSafeEntryName(name)) << name;
    }
    const std::string tooLong = longest + "n";
    for (const std::string name : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a\\b",
                                   "..", "a/..", tooLong.c_str()}) {
        EXPECT_FALSE(Package::isSafeEntryName(name)) << name;
    }
}

// The 200000-byte entry checks that large content comes out whole. The manifest is unpacked too,
// byte for byte equal to manifestText().
TEST(PackageReading, UnpacksEveryFileWithItsContent) {
    TemporaryFolder folder;
    const std::string big(200000, 'z');
    const fs::path file = folder.path() / "p.qpak";
    kitro_core_testkit::writeZip(file,
                                 {{"manifest.json", kitro_core_testkit::manifestJson("P", "1")},
                                  {"docs/read me.txt", "hello\n"},
                                  {"data/big.bin", big}});
    Package package(file);
    EXPECT_EQ(package.manifest().name, "P");
    package.extractTo(folder.path() / "out");
    EXPECT_EQ(readFile(folder.path() / "out" / "docs" / "read me.txt"), "hello\n");
    EXPECT_EQ(readFile(folder.path() / "out" / "data" / "big.bin"), big);
    EXPECT_EQ(readFile(folder.path() / "out" / "manifest.json"), package.manifestText());
}

// The constructor itself refuses the package: a manifest.json found only under sub/ gives
// KITRO_E_MANIFEST_INVALID.
TEST(PackageReading, ManifestMustBeAtTheRoot) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "nested.qpak";
    kitro_core_testkit::writeZip(
        file, {{"sub/manifest.json", kitro_core_testkit::manifestJson("P", "1")}});
    try {
        Package package(file);
        FAIL() << "a package without a root manifest was accepted";
    } catch (const CoreError& error) {
        EXPECT_EQ(error.status(), KITRO_E_MANIFEST_INVALID);
    }
}

// Both packages open, and only extractTo fails, because "a" and "manifest.json" would each have to
// be both a file and a folder.
TEST(PackageReading, EntriesThatCollideMakeThePackageInvalid) {
    TemporaryFolder folder;
    const std::string manifest = kitro_core_testkit::manifestJson("P", "1");
    const std::vector<kitro_core_testkit::PackageEntries> colliding = {
        {{"manifest.json", manifest}, {"a", "file"}, {"a/b", "file below a file"}},
        {{"manifest.json", manifest}, {"manifest.json/x", "file below the manifest"}},
    };
    for (size_t i = 0; i < colliding.size(); ++i) {
        const fs::path file = folder.path() / ("p" + std::to_string(i) + ".qpak");
        kitro_core_testkit::writeZip(file, colliding[i]);
        Package package(file);
        try {
            package.extractTo(folder.path() / ("out" + std::to_string(i)));
            FAIL() << "colliding entries were unpacked, case " << i;
        } catch (const CoreError& error) {
            EXPECT_EQ(error.status(), KITRO_E_PACKAGE_INVALID) << "case " << i;
        }
    }
}

// Limits small enough for a test; the defaults are the same checks with larger numbers.
constexpr PackageLimits kSmallLimits = {1000, 4};

// The status extractTo throws, 0 when it unpacked the package.
int32_t extractionStatus(const fs::path& file, const fs::path& destination) {
    // The package is built and unpacked in one expression, so errors from either the constructor
    // or extractTo become a status.
    try {
        Package(file, kSmallLimits).extractTo(destination);
        return 0;
    } catch (const CoreError& error) {
        return error.status();
    }
}

// Under the small limits, manifest plus a, b and c is four entries and passes with 900 bytes of
// content. A fifth entry, or 1000 zeros on top of the manifest and "first", is too large. A
// 256-character name is invalid.
TEST(PackageReading, PackagesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
    TemporaryFolder folder;
    const std::string manifest = kitro_core_testkit::manifestJson("P", "1");
    struct Case {
        const char* name;
        kitro_core_testkit::PackageEntries entries;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"at the limits",
         {{"manifest.json", manifest}, {"a", ""}, {"b", ""}, {"c", std::string(900, 'z')}},
         0},
        {"one entry too many",
         {{"manifest.json", manifest}, {"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}},
         KITRO_E_PACKAGE_TOO_LARGE},
        {"more bytes declared than allowed",
         {{"manifest.json", manifest}, {"a", "first"}, {"zeros", std::string(1000, '\0')}},
         KITRO_E_PACKAGE_TOO_LARGE},
        {"a name longer than a file name may be",
         {{"manifest.json", manifest}, {"a", "first"}, {std::string(256, 'n'), ""}},
         KITRO_E_PACKAGE_INVALID},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const fs::path file = folder.path() / (std::string(testCase.name) + ".qpak");
        kitro_core_testkit::writeZip(file, testCase.entries);
        const fs::path out = folder.path() / (std::string(testCase.name) + " out");
        EXPECT_EQ(extractionStatus(file, out), testCase.status);
        // For every refusal the output folder must not even exist, which proves the checks run
        // before anything is written.
        EXPECT_EQ(fs::exists(out), testCase.status == 0) << "nothing is written for a refusal";
    }
}

// Sets every uncompressed size that the archive's local and central headers give to `size`.
void declareUncompressedSize(const fs::path& file, uint32_t size) {
    // The whole archive is read into memory, patched, and written back in place.
    std::string bytes = readFile(file);
    // Every occurrence of the signature is patched, and the search resumes four bytes past each
    // match. The size field sits 22 bytes into a local header and 24 bytes into a central header;
    // the value is written little-endian.
    const auto patch = [&](const std::string& signature, std::size_t sizeOffset) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 4)) {
            for (int byte = 0; byte < 4; ++byte) {
                bytes[at + sizeOffset + byte] = static_cast<char>((size >> (8 * byte)) & 0xFF);
            }
        }
    };
    patch(std::string("PK\x03\x04", 4), 22);
    patch(std::string("PK\x01\x02", 4), 24);
    // trunc replaces the old file with the patched bytes of the same length.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The headers claim 10 bytes while 200000 are stored, so the limit must be enforced on the bytes
// actually produced. The partly written file may remain, but it must stay within maxUnpackedBytes.
TEST(PackageReading, UnpackingStopsAtTheLimitWhateverTheHeadersDeclare) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "bomb.qpak";
    kitro_core_testkit::writeZip(file,
                                 {{"manifest.json", kitro_core_testkit::manifestJson("P", "1")},
                                  {"zeros", std::string(200000, '\0')}});
    declareUncompressedSize(file, 10);
    const fs::path out = folder.path() / "out";
    EXPECT_EQ(extractionStatus(file, out), KITRO_E_PACKAGE_TOO_LARGE);
    std::error_code ignored;
    EXPECT_LE(fs::file_size(out / "zeros", ignored), kSmallLimits.maxUnpackedBytes);
}

// The archive library allocates a zip64 end record's declared size before reading it; a record
// that cannot be whole in the file makes the package invalid before that library sees it.
TEST(PackageReading, AZip64EndRecordLargerThanTheFileIsRefusedBeforeItIsRead) {
    // In the first case the record's 8-byte size field is filled from the exabytes string. The
    // second case has a size field with no record after it, and the third has only the signature.
    const std::string signature("PK\x06\x06", 4);
    const std::string exabytes(8, '\x06');
    const struct {
        const char* what;
        std::string tail;
    } cases[] = {
        {"a declared size of exabytes", signature + exabytes + std::string(44, '\0')},
        {"a record cut short", signature + std::string("\x2c\0\0\0\0\0\0\0", 8)},
        {"a lone signature at the end", signature},
    };
    // Each row gets its own folder, so one row's file never affects another.
    for (const auto& row : cases) {
        TemporaryFolder folder;
        const fs::path file = folder.path() / "tail.qpak";
        kitro_core_testkit::writeZip(
            file, {{"manifest.json", kitro_core_testkit::manifestJson("P", "1")}});
        // The tail is appended after the end record, so it is the last thing in the file.
        std::ofstream(file, std::ios::binary | std::ios::app) << row.tail;
        try {
            Package package(file);
            ADD_FAILURE() << row.what << ": the package was accepted";
        } catch (const CoreError& error) {
            EXPECT_EQ(error.status(), KITRO_E_PACKAGE_INVALID) << row.what;
        }
    }
}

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

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(PackageEntryNames, OnlyRelativePathsInsideTheFolder) {
    for (const char* name : {"a.txt", "dir/a.txt", "dir/", "a..b/c", "...x"}) {
        EXPECT_TRUE(Package::isSafeEntryName(name)) << name;
    }
    for (const char* name :
         {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "a\\b", "..", "a/.."}) {
        EXPECT_FALSE(Package::isSafeEntryName(name)) << name;
    }
}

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

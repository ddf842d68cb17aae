// kitro-core-pack writes packages that the library installs.
#include "CoreLibFixture.h"
#include "RunProgram.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// The tool is looked up through builtProgram; a tool that cannot be started reports -1.
int runPackTool(const std::vector<std::string>& arguments) {
    return runProgram(builtProgram("kitro-core-pack"), arguments).exitCode;
}

} // namespace

TEST_F(CoreLibTest, PackToolMakesInstallablePackages) {
    const fs::path manifest = root_ / "manifest.json";
    std::ofstream(manifest) << R"({"name": "Packed", "version": "3.1"})";
    const fs::path content = root_ / "script.txt";
    std::ofstream(content) << "print('hello')\n";
    const fs::path package = root_ / "packages" / "packed.qpak";
    // Arguments are the output package, the manifest file, and then entries given as
    // path-in-package=file-on-disk.
    ASSERT_EQ(
        runPackTool({package.string(), manifest.string(), "scripts/hello.txt=" + content.string()}),
        0);

    const int32_t handle = install(package.string());
    EXPECT_EQ(versionOf(handle), "3.1");
    // Packed files are unpacked under the extension's content folder, keeping their path inside
    // the package.
    EXPECT_TRUE(fs::exists(userStore_ / "Packed" / "content" / "scripts" / "hello.txt"));

    // The tool exits with 2 when the manifest argument is missing and with 1 when the manifest
    // file does not exist.
    EXPECT_EQ(runPackTool({package.string()}), 2);
    EXPECT_EQ(runPackTool({package.string(), (root_ / "none.json").string()}), 1);
}

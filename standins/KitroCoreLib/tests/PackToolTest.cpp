// kitro-core-pack writes packages that the library installs.
#include "CoreLibFixture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a program from the build's output folder and gives its exit code (-1 when it cannot).
int runTool(const char* name, const std::vector<std::string>& arguments) {
    const char* binDir = std::getenv("KITRO_BIN_DIR");
    if (binDir == nullptr) {
        return -1;
    }
    const std::string program = (fs::path(binDir) / name).string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

TEST_F(CoreLibTest, PackToolMakesInstallablePackages) {
    const fs::path manifest = root_ / "manifest.json";
    std::ofstream(manifest) << R"({"name": "Packed", "version": "3.1"})";
    const fs::path content = root_ / "script.txt";
    std::ofstream(content) << "print('hello')\n";
    const fs::path package = root_ / "packages" / "packed.qpak";
    ASSERT_EQ(runTool("kitro-core-pack", {package.string(), manifest.string(),
                                          "scripts/hello.txt=" + content.string()}),
              0);

    const int32_t handle = install(package.string());
    EXPECT_EQ(versionOf(handle), "3.1");
    EXPECT_TRUE(fs::exists(userStore_ / "Packed" / "content" / "scripts" / "hello.txt"));

    EXPECT_EQ(runTool("kitro-core-pack", {package.string()}), 2);
    EXPECT_EQ(runTool("kitro-core-pack", {package.string(), (root_ / "none.json").string()}), 1);
}

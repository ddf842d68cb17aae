#include "ServiceSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(ServiceSettingsTest, KeysAndDefaults) {
    ::unsetenv("PKEXEC_UID");
    ::unsetenv("SUDO_UID");
    std::vector<std::string> warnings;
    const ServiceSettings defaults = ParseServiceSettings("", warnings);
    EXPECT_EQ(defaults.socketDirectory, "/run/orvex");
    EXPECT_TRUE(defaults.logDirectory.empty());
    EXPECT_TRUE(defaults.allowedRoots.empty());
    EXPECT_EQ(defaults.clientUser, ::getuid());

    const ServiceSettings settings = ParseServiceSettings(
        "# service\nkitroservice.socketDirectory = /run/test\n"
        "kitroservice.allowedRoots = /srv/a : /srv/b\nkitroservice.clientUser = 1234\n",
        warnings);
    EXPECT_EQ(settings.socketDirectory, "/run/test");
    EXPECT_EQ(settings.allowedRoots, (std::vector<std::string>{"/srv/a", "/srv/b"}));
    EXPECT_EQ(settings.clientUser, 1234u);
    EXPECT_TRUE(warnings.empty());
}

TEST(ServiceSettingsTest, AnElevatedServiceServesTheUserItWasRaisedFor) {
    ::unsetenv("PKEXEC_UID");
    ::setenv("SUDO_UID", "4321", 1);
    std::vector<std::string> warnings;
    EXPECT_EQ(ParseServiceSettings("", warnings).clientUser, ::getuid() == 0 ? 4321u : ::getuid());
    EXPECT_EQ(ParseServiceSettings("kitroservice.clientUser = 77\n", warnings).clientUser, 77u);
    ::unsetenv("SUDO_UID");
}

TEST(ServiceSettingsTest, UntrustedPlacesAreRefused) {
    char pattern[] = "/tmp/kitro-settings-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path file = folder / "kitro.properties";
    std::ofstream(file) << "x = 1\n";
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(IsTrustedPath(file, false));
    ::chmod(file.c_str(), 0666);
    EXPECT_FALSE(IsTrustedPath(file, false));
    ::chmod(file.c_str(), 0664);
    EXPECT_FALSE(IsTrustedPath(file, false));
    fs::create_symlink(file, folder / "link");
    EXPECT_FALSE(IsTrustedPath(folder / "link", false));

    ::chmod(folder.c_str(), 0777);
    std::vector<std::string> warnings;
    const ServiceSettings settings =
        ParseServiceSettings("kitroservice.logDirectory = " + folder.string() +
                                 "\nkitroservice.clientUser = no-such-user-here\n",
                             warnings);
    EXPECT_TRUE(settings.logDirectory.empty()) << "a folder others may write is not used";
    EXPECT_EQ(settings.clientUser, 0u) << "an unknown user leaves only root";
    EXPECT_EQ(warnings.size(), 2u);
    fs::remove_all(folder);
}

} // namespace

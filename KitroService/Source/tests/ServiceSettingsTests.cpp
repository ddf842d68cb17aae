/*
 * Tests how the service's settings are read. ParseServiceSettings turns properties text into a
 * ServiceSettings and appends a warning for each value it rejects, and the client user falls back
 * to elevation-tool variables. LoadServiceSettings reads the file named by KITRO_SETTINGS and
 * throws SettingsRefused when that file is not trusted. The tests change process-wide environment
 * variables and unset them afterwards, since later tests read the same ones.
 */
#include "ServiceSettings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// With neither elevation variable set, the client user defaults to the caller's own uid. Lines
// starting with '#' are skipped, spaces around '=' and ':' are trimmed, and allowedRoots is split
// on ':'.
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
    // SUDO_UID counts only when the service runs as root, and an explicit clientUser still takes
    // precedence.
    EXPECT_EQ(ParseServiceSettings("", warnings).clientUser, ::getuid() == 0 ? 4321u : ::getuid());
    EXPECT_EQ(ParseServiceSettings("kitroservice.clientUser = 77\n", warnings).clientUser, 77u);
    ::unsetenv("SUDO_UID");
}

// Out-of-range, negative and signed numbers are refused with one warning each and leave uid 0
// rather than a wrapped value. This includes 4294967295, which still fits in 32 bits.
TEST(ServiceSettingsTest, AClientUserNumberNeverWrapsRoundToAnotherUser) {
    for (const char* number : {"4294968296", "4294967295", "-1", "+1000", "18446744073709552616"}) {
        std::vector<std::string> warnings;
        const ServiceSettings settings = ParseServiceSettings(
            std::string("kitroservice.clientUser = ") + number + "\n", warnings);
        EXPECT_EQ(settings.clientUser, 0u) << number << " leaves only root";
        EXPECT_EQ(warnings.size(), 1u) << number;
    }
}

TEST(ServiceSettingsTest, AnElevationToolsUserNumberNeverWrapsRoundToAnotherUser) {
    // A value that is no user id is passed over, and the next variable is read.
    ::setenv("SUDO_UID", "4321", 1);
    // PKEXEC_UID is read before SUDO_UID. Each rejected form, including surrounding spaces and an
    // empty value, falls through to SUDO_UID's 4321.
    for (const char* number : {"4294967296", "4294967295", "-1", "+1000", " 12", "12 ", ""}) {
        ::setenv("PKEXEC_UID", number, 1);
        std::vector<std::string> warnings;
        EXPECT_EQ(ParseServiceSettings("", warnings).clientUser,
                  ::getuid() == 0 ? 4321u : ::getuid())
            << '"' << number << '"';
    }
    ::unsetenv("PKEXEC_UID");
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
    // A log folder that others may write is dropped, and an unknown user name leaves uid 0. Each
    // adds one warning, for 2 in all.
    const ServiceSettings settings =
        ParseServiceSettings("kitroservice.logDirectory = " + folder.string() +
                                 "\nkitroservice.clientUser = no-such-user-here\n",
                             warnings);
    EXPECT_TRUE(settings.logDirectory.empty()) << "a folder others may write is not used";
    EXPECT_EQ(settings.clientUser, 0u) << "an unknown user leaves only root";
    EXPECT_EQ(warnings.size(), 2u);
    fs::remove_all(folder);
}

TEST(ServiceSettingsTest, ASettingsFileThatExistsButIsNotTrustedStopsTheService) {
    char pattern[] = "/tmp/kitro-settings-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path file = folder / "kitro.properties";
    std::ofstream(file) << "kitroservice.allowedRoots = /srv/a\n";
    ::chmod(file.c_str(), 0644);
    fs::create_symlink(file, folder / "link");
    fs::create_directory(folder / "folder");
    std::vector<std::string> warnings;

    ::setenv("KITRO_SETTINGS", file.c_str(), 1);
    EXPECT_EQ(LoadServiceSettings(warnings).allowedRoots, std::vector<std::string>{"/srv/a"});

    struct Case {
        fs::path path;
        mode_t mode;
        std::string why;
    };
    std::vector<Case> cases = {
        {file, 0666, "is writable by others (mode 0666)"},
        {file, 0620, "is writable by others (mode 0620)"},
        {folder / "link", 0644, "is a symbolic link"},
        {folder / "folder", 0755, "is not a regular file"},
    };
    // Only root can hand the file to uid 65534, so the ownership case runs only as root. It comes
    // last because the chown stays in effect.
    if (::geteuid() == 0) {
        cases.push_back({file, 0644, "is owned by uid 65534, neither root nor uid 0"});
    }
    for (const Case& c : cases) {
        ::chmod(file.c_str(), c.mode);
        if (c.why.find("owned") != std::string::npos) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        ::setenv("KITRO_SETTINGS", c.path.c_str(), 1);
        try {
            LoadServiceSettings(warnings);
            ADD_FAILURE() << "started with " << c.path << ", which " << c.why;
        } catch (const SettingsRefused& refused) {
            // The message names the path as given, then the reason, then "; refusing to start".
            EXPECT_EQ(refused.what(),
                      "settings file " + c.path.string() + " " + c.why + "; refusing to start");
        }
    }
    ::unsetenv("KITRO_SETTINGS");
    fs::remove_all(folder);
}

} // namespace

// The messaging form of the database directory over private stores: what the sample store
// gives, the reading rules table, missing library or store, injected read failures, and
// refresh on a changed store.
#include "DirectoryTestSupport.h"
#include "FaultyDatabase.h"

#include "Directory/LoadedDatabaseLibrary.h"
#include "Directory/PCDConnector.h"
#include "Directory/ProcessConnector.h"

#include "VoObjects/Specifier.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace directory_test {
namespace {

using orvex_melq::fixture::TemporaryStore;
using VoObjects::Hopline::LoadedDatabaseLibrary;
using VoObjects::Hopline::PCDConnector;

// Every PCDConnector here is built as master with collection type 1, the pair whose domain name
// ReadsTheSampleStore expects to be plain "PCD".
constexpr bool kMaster = true;
constexpr int32_t kCollectionType = 1;

// Converting to std::string makes EXPECT_EQ compare characters and print readable values on
// failure.
std::string str(const SoString& text) {
    return text.data();
}

// Walks indexes 0 to targetCount()-1, so comparing against a vector also checks the order the
// directory keeps; an empty directory gives an empty vector.
std::vector<std::string> specifiers(HoplineConnector& directory) {
    std::vector<std::string> all;
    for (int32_t i = 0; i < directory.targetCount(); ++i) {
        all.push_back(str(directory.targetSpecifier(i)));
    }
    return all;
}

// A missing list or missing record fails the test non-fatally and names the specifier; a default
// record is still returned, so the caller's later checks run and report too.
HLConnectorAppInfo recordOf(HoplineConnector& directory, const char* specifier) {
    HLConnectorAppInfo out;
    EXPECT_TRUE(directory.appList() != nullptr && directory.appList()->copyOut(specifier, out))
        << specifier;
    return out;
}

// The pointer is tested on every pass before count(), so a directory without a group list gives an
// empty vector.
std::vector<std::string> groupEntries(HoplineConnector& directory) {
    std::vector<std::string> all;
    const SoVector<SoString>* groups = directory.groupList();
    for (int32_t i = 0; groups != nullptr && i < groups->count(); ++i) {
        all.push_back(groups->Get(i)->data());
    }
    return all;
}

// The sample fixture is expected to give four targets in store order and two group entries, with
// every lookup below answered from that one load.
TEST(DatabaseReader, ReadsTheSampleStore) {
    TemporaryStore store;
    store.importFile(orvex_melq::fixture::sampleFixturePath());
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
    // Plugs this connector in as the process's services until the end of the test; the destructor
    // unplugs it.
    const PluggedDirectory plugged(&directory);

    ASSERT_TRUE(directory.isLoaded());
    // The expected order is the fixture's entry order, not alphabetical.
    EXPECT_EQ(specifiers(directory),
              (std::vector<std::string>{"kitro-7.0", "tavrel-10.0", "ulmon-2.0", "harvo-2.0"}));
    EXPECT_EQ(groupEntries(directory),
              (std::vector<std::string>{"vy/3/harvo-2.0", "vy/4/kitro-7.0"}));

    const HLConnectorAppInfo kitro = recordOf(directory, "kitro-7.0");
    EXPECT_EQ(str(kitro.Path), "/opt/orvex/Kitro 7.0/Kitro.exe");
    EXPECT_EQ(str(kitro.WindowClassName), "KitroMainWindow");
    EXPECT_EQ(str(kitro.DisplayName), "Orvex Kitro 7.0");
    EXPECT_EQ(kitro.HoplineVersion, 2.0);
    EXPECT_FALSE(directory.messageAuthentication("kitro-7.0"));
    EXPECT_FALSE(directory.messageDigest("kitro-7.0"));

    const HLConnectorAppInfo tavrel = recordOf(directory, "tavrel-10.0");
    EXPECT_EQ(str(tavrel.Path), "/opt/orvex/Tavrel & Sons 10.0/<Tavrel>.exe");
    // With no window class in the store, the class falls back to the application name, the
    // specifier without its version: "tavrel-10.0" gives "tavrel".
    EXPECT_EQ(str(tavrel.WindowClassName), "tavrel") << "defaults to the application name";
    EXPECT_FALSE(tavrel.IsShellTool) << "only exactly \"true\" sets a flag";
    EXPECT_TRUE(directory.supportsQTK("tavrel-10.0"));

    const HLConnectorAppInfo ulmon = recordOf(directory, "ulmon-2.0");
    EXPECT_EQ(str(ulmon.Path), "/opt/orvex/Orvex Ulmon 2.0/Orvex Ulmon.exe")
        << "the launch path of the product that names the entry";
    EXPECT_TRUE(ulmon.AllowMultipleInstances);
    EXPECT_EQ(str(directory.displayName("ulmon", "2.0", "")), "Orvex Ulmon");

    // harvo-2.0 redirects to kitro-7.0, so its path is kitro's path and redirectTo names
    // kitro-7.0.
    EXPECT_EQ(str(directory.targetPath("harvo-2.0")), str(kitro.Path));
    EXPECT_EQ(str(directory.redirectTo("harvo-2.0")), "kitro-7.0");

    SoString version;
    // groupOf returns the group name and writes the group version through the pointer: the entry
    // vy/3/harvo-2.0 splits into "vy" and "3".
    EXPECT_EQ(str(directory.groupOf("harvo-2.0", &version)), "vy");
    EXPECT_EQ(str(version), "3");
    EXPECT_EQ(str(directory.domainName()), "PCD");
    // The exact time depends on the store file, so only a nonzero value is checked.
    EXPECT_GT(directory.lastModificationTime(), 0u);
    EXPECT_TRUE(directory.containsTarget("kitro-7.0"));
    // A loaded directory rules out a version it does not list; an unloaded one answers true
    // instead (see WithoutStoreOrLibraryNothingLoads).
    EXPECT_FALSE(directory.containsTarget("ulmon-2.1"));
}

// Each test starts from a fresh store holding kitro-7.0 with path /opt/kitro, and from a private
// settings file that KITRO_SETTINGS points to. Tests can therefore change the web domain without
// touching the process's real settings.
class ReadingRules : public ::testing::Test {
protected:
    void SetUp() override {
        // A private settings file, empty unless a test writes to it: the built-in web domain.
        std::ofstream empty(settingsFile());
        // Emplaced into an optional because ScopedEnvironment can be neither copied nor moved; the
        // variable is restored when the fixture is destroyed.
        settings.emplace("KITRO_SETTINGS", settingsFile());
        // kitro-7.0 is the connector's own specifier and the redirection target that nostel-9.0
        // relies on.
        store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    }
    std::string settingsFile() const { return store.folder() + "/kitro.properties"; }
    // The record of that specifier after a fresh load, or none.
    std::optional<HLConnectorAppInfo> load(const char* specifier) {
        // A new connector on each call, so every load sees the store and settings file as they are
        // at that moment; WebTargets and TheWebDomainIsASetting rewrite them between loads.
        PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
        HLConnectorAppInfo out;
        // A missing list and an absent record both give nullopt, so has_value() means the entry
        // was listed.
        if (directory.appList() == nullptr || !directory.appList()->copyOut(specifier, out)) {
            return std::nullopt;
        }
        return out;
    }
    TemporaryStore store;
    std::optional<ScopedEnvironment> settings;
};

// Only the exact text "true" sets a flag, so "TRUE" leaves MessageDigest false. An unknown key is
// skipped without dropping its entry, and ExecutableExtensionWin lands in ExecutableExtension.
TEST_F(ReadingRules, AnEntryIsNamedAfterItsSubdomainAndReadsItsKeys) {
    store.addApplicationEntry("gessa-3.0", {{"Path", "/opt/gessa"},
                                            {"HoplineVersion", "3.5"},
                                            {"IsShellTool", "true"},
                                            {"MessageDigest", "TRUE"},
                                            {"ExecutableExtensionWin", "com"},
                                            {"OMVDictionary", "gessa.omv"},
                                            {"DeveloperInstallPath", "/dev/gessa"},
                                            {"UnknownKey", "ignored"}});
    // A ProductCode key overrides the subdomain as the entry's name: this entry is listed as
    // folune-8.0, lower-cased, and not as by-code.
    store.addApplicationEntry("by-code", {{"ProductCode", "Folune-8.0"}, {"Path", "/opt/f"}});
    // The capitalised subdomain is lower-cased into the specifier, so lookups by tavrel-10.0 find
    // it.
    store.addApplicationEntry("Tavrel-10.0", {{"Path", "/opt/tavrel"}});
    const auto gessa = load("gessa-3.0");
    ASSERT_TRUE(gessa);
    EXPECT_EQ(gessa->HoplineVersion, 3.5);
    EXPECT_TRUE(gessa->IsShellTool);
    EXPECT_FALSE(gessa->MessageDigest);
    EXPECT_EQ(str(gessa->ExecutableExtension), "com");
    EXPECT_EQ(str(gessa->OMVDictionary), "gessa.omv");
    EXPECT_EQ(str(gessa->DeveloperInstallPath), "/dev/gessa");
    EXPECT_TRUE(load("folune-8.0")) << "a ProductCode key names the entry, lower-cased";
    EXPECT_FALSE(load("by-code"));
    const auto tavrel = load("tavrel-10.0");
    ASSERT_TRUE(tavrel) << "a specifier taken from the subdomain is lower-cased too";
    EXPECT_EQ(str(tavrel->Specifier), "tavrel-10.0");
}

// Of the groups entry's keys only Group000 counts. A key not named GroupNNN, a value that stops
// right after the prefix, a value outside /orvex/hopline/groups/, a near-miss prefix and a prefix
// in other case are all dropped. The kept value is lower-cased to vy/3/harvo-2.0. Group keys
// inside tavrel-10.0 are not read as group entries, and groups/below is not listed as a target.
TEST_F(ReadingRules, GroupKeysCountOnlyInTheGroupsSubdomain) {
    store.addApplicationEntry("groups", {{"Group000", "/orvex/hopline/groups/VY/3/Harvo-2.0"},
                                         {"Other", "/orvex/hopline/groups/no/1/x-1.0"},
                                         {"Group001", "/orvex/hopline/groups/"},
                                         {"Group002", "/etc/passwd-is-not-a-group/x/y"},
                                         {"Group003", "/orvex/hopline/groupsx/1/a-1.0"},
                                         {"Group004", "/ORVEX/hopline/groups/zz/1/a-1.0"}});
    store.addApplicationEntry(
        "tavrel-10.0", {{"Path", "/opt/tavrel"}, {"Group000", "/orvex/hopline/groups/zz/1/a-1.0"}});
    store.addApplicationEntry("groups/below", {{"Specifier", "below-1.0"}, {"Path", "/x"}});
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
    EXPECT_EQ(groupEntries(directory), (std::vector<std::string>{"vy/3/harvo-2.0"}));
    EXPECT_EQ(specifiers(directory), (std::vector<std::string>{"kitro-7.0", "tavrel-10.0"}));
}

// lumeth has only a display name and a product that names it without a configuration path, so it
// gets no path and is not listed. nostel has no path but does have a redirection.
TEST_F(ReadingRules, AnEntryWithoutPathOrRedirectionIsNotListed) {
    store.addApplicationEntry("lumeth-9.0", {{"DisplayName", "Lumeth"}});
    store.addApplicationEntry("nostel-9.0", {{"RedirectTo", "kitro-7.0"}});
    store.addProduct("{0000-LUMETH}", {{"HoplineCode", "/orvex/hopline/lumeth-9.0"}});
    EXPECT_FALSE(load("lumeth-9.0"));
    const auto nostel = load("nostel-9.0");
    ASSERT_TRUE(nostel);
    // The redirected entry takes the path of its target, kitro-7.0, from the fixture's setup.
    EXPECT_EQ(str(nostel->Path), "/opt/kitro");
}

// The executable path is derived from the product's KREVConfigPath: the folder above krev, then
// ExecutableBasename and an extension. For example, C:\Apps\Tool\krev\application.xml with "Tool"
// gives C:\Apps\Tool\Tool.exe. The product's HoplineCode TOOL-1.0 still matches tool-1.0.
TEST_F(ReadingRules, PathFromTheProductsConfigurationFile) {
    store.addApplicationEntry("tool-1.0", {{"ExecutableBasename", "Tool"}});
    store.addApplicationEntry(
        "shell-1.0",
        {{"ExecutableBasename", "Shell"}, {"IsShellTool", "true"}, {"ExecutableExtensionWin", ""}});
    store.addApplicationEntry("unix-1.0", {{"ExecutableBasename", "unixtool"}});
    store.addProduct("{0000-TOOL}", {{"KREVConfigPath", "C:\\Apps\\Tool\\krev\\application.xml"},
                                     {"HoplineCode", "/orvex/hopline/TOOL-1.0"},
                                     {"HoplineCode1", "/orvex/hopline/shell-1.0"},
                                     {"HoplineCode3", "/orvex/hopline/unix-1.0"}});
    // A tab-separated line that puts a KREVConfigPath for {0000-UNIX} into the MELQ store. The PCD
    // product added next leaves its own value empty, and the reader then takes this one.
    store.importText("melq\t{0000-UNIX}\tKREVConfigPath\t/opt/unix/krev/app.xml\n");
    store.addProduct("{0000-UNIX}",
                     {{"KREVConfigPath", ""}, {"HoplineCode", "/orvex/hopline/unix-1.0"}});
    EXPECT_EQ(str(load("tool-1.0")->Path), "C:\\Apps\\Tool\\Tool.exe");
    EXPECT_EQ(str(load("shell-1.0")->Path), "C:\\Apps\\Tool\\Shell.bat");
    // HoplineCode3 of {0000-TOOL} is skipped because HoplineCode2 is absent, so unix-1.0 comes
    // from {0000-UNIX}: /opt/unix/krev/app.xml with "unixtool" gives /opt/unix/unixtool.exe.
    EXPECT_EQ(str(load("unix-1.0")->Path), "/opt/unix/unixtool.exe")
        << "HoplineCode3 is not read after a missing HoplineCode2; the MELQ store holds the "
           "configuration path that the PCD value leaves empty";
}

TEST_F(ReadingRules, TheLaunchPathWinsOverTheConfigurationFile) {
    store.addApplicationEntry("tool-1.0", {{"ExecutableBasename", "Tool"}});
    store.addProduct(
        "{0000-TOOL}",
        {{"KREVConfigPath", "/opt/tool/krev/app.xml"}, {"HoplineCode", "/orvex/hopline/tool-1.0"}},
        "/opt/launch/tool");
    // The product's third argument, a launch path, is taken verbatim and beats the path derived
    // from KREVConfigPath.
    EXPECT_EQ(str(load("tool-1.0")->Path), "/opt/launch/tool");
}

// A web address in ExecutableBasename is taken as the path only if all of these hold: it uses
// https, and its host ends in the built-in suffix after at least one non-empty label. It must have
// no user part and no port, and the host must not continue past the suffix. A '#' or '?' ahead of
// the suffix also rejects it.
TEST_F(ReadingRules, WebTargetsMustLieOnTheMakersDomain) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://apps.orvex.com/start", true},     {"https://apps.orvex.com", true},
        {"https://orvex.com/start", false},         {"https://.orvex.com", false},
        {"http://apps.orvex.com/start", false},     {"https://evil.example#.orvex.com", false},
        {"https://evil.example?.orvex.com", false}, {"https://user@apps.orvex.com/", false},
        {"https://apps.orvex.com:8443/", false},    {"https://apps.orvex.community/", false},
    };
    for (const auto& c : cases) {
        // Each pass re-adds web-1.0 with the next address; the later refusals only hold if this
        // replaces the previous pass's value.
        store.addApplicationEntry("web-1.0", {{"ExecutableBasename", c.address}});
        const auto web = load("web-1.0");
        EXPECT_EQ(web.has_value(), c.accepted) << c.address;
        if (web) {
            // An accepted address becomes the path unchanged.
            EXPECT_EQ(str(web->Path), c.address);
        }
    }
}

// The settings reader skips '#' comment lines and trims spaces around the key and value.
// directory.web_domain_suffix replaces the built-in suffix rather than adding to it, so old-1.0 is
// refused while the file holds .example.org.
TEST_F(ReadingRules, TheWebDomainIsASetting) {
    const std::string settings = settingsFile();
    std::ofstream(settings) << "# test settings\n directory.web_domain_suffix = .example.org \n";
    store.addApplicationEntry("web-1.0", {{"ExecutableBasename", "https://apps.example.org/x"}});
    store.addApplicationEntry("old-1.0", {{"ExecutableBasename", "https://apps.orvex.com/x"}});
    EXPECT_TRUE(load("web-1.0"));
    EXPECT_FALSE(load("old-1.0"));

    // Rewriting the file: a suffix without its leading dot is ignored, and the built-in suffix
    // applies again.
    std::ofstream(settings) << "directory.web_domain_suffix=example.org\n";
    EXPECT_FALSE(load("web-1.0")) << "a suffix without its leading dot is not taken";
    EXPECT_TRUE(load("old-1.0"));
}

// A store with no entries still counts as loaded; only a missing store or library leaves isLoaded
// false.
TEST(DatabaseReader, AnEmptyStoreGivesALoadedEmptyDirectory) {
    TemporaryStore store;
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
    EXPECT_TRUE(directory.isLoaded());
    EXPECT_EQ(directory.targetCount(), 0);
}

TEST(DatabaseReader, WithoutStoreOrLibraryNothingLoads) {
    TemporaryStore store;
    {
        // Points the store variable at a file that does not exist inside the temporary folder; the
        // old value comes back at the closing brace.
        const ScopedEnvironment missing("ORVEX_MELQ_STORE", store.folder() + "/missing.sqlite");
        PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
        EXPECT_FALSE(directory.isLoaded());
        // createConnector gives no connector when the store cannot be loaded.
        EXPECT_EQ(VoObjects::Hopline::createConnector("kitro-7.0", ""), nullptr);
        EXPECT_TRUE(directory.containsTarget("anything")) << "cannot load: nothing ruled out";
    }
    // Both an absolute path that does not exist and a bare library name leave the connector
    // unloaded.
    for (const char* library : {"/nonexistent/liborvex_melq.so", "liborvex_melq.so"}) {
        // Declared before the connector so it is destroyed after it; the connector is built on
        // this binding.
        const LoadedDatabaseLibrary binding(library);
        PCDConnector directory("kitro-7.0", kMaster, kCollectionType, binding);
        EXPECT_FALSE(directory.isLoaded()) << library;
        // Index -1 answers the own specifier even when nothing is loaded.
        EXPECT_EQ(str(directory.targetSpecifier(-1)), "kitro-7.0");
        EXPECT_EQ(directory.lastModificationTime(), 0u);
        // Even a forced refresh reports false when nothing can be loaded.
        EXPECT_FALSE(directory.refresh(true));
    }
}

// The domain name depends on the master flag and the collection type: (true,0) gives the installer
// name, (false,1) the cache name, (true,4) the krev name, and (true,7) plain "PCD-master".
TEST(DatabaseReader, DomainNamesOfOtherConstructions) {
    TemporaryStore store;
    EXPECT_EQ(str(PCDConnector("k", true, 0).domainName()), "PCD-master-installer");
    EXPECT_EQ(str(PCDConnector("k", false, 1).domainName()), "PCD-cache-pluvo");
    EXPECT_EQ(str(PCDConnector("k", true, 4).domainName()), "PCD-master-krev");
    EXPECT_EQ(str(PCDConnector("k", true, 7).domainName()), "PCD-master");
}

// A plain refresh reloads only when the store's modification time has moved; the loaded list stays
// as it is until then.
TEST(DatabaseReader, RefreshClearsOnlyWhenTheStoreChanged) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
    // The first refresh reports false, and the count that follows still sees the store's single
    // entry.
    EXPECT_FALSE(directory.refresh(false)) << "before any fill nothing happens";
    EXPECT_EQ(directory.targetCount(), 1);
    EXPECT_FALSE(directory.refresh(false));
    EXPECT_EQ(directory.targetCount(), 1);

    store.addApplicationEntry("tavrel-10.0", {{"Path", "/opt/tavrel"}});
    EXPECT_EQ(directory.targetCount(), 1) << "the loaded list stays until a refresh";
    // The new entry changed the store's time, so a plain refresh reloads and returns true.
    EXPECT_TRUE(directory.refresh(false));
    EXPECT_EQ(specifiers(directory), (std::vector<std::string>{"kitro-7.0", "tavrel-10.0"}));
    EXPECT_FALSE(directory.refresh(false)) << "the new time is remembered";
    // A forced refresh reloads, which the unchanged count of 2 shows, yet it still returns false.
    EXPECT_FALSE(directory.refresh(true)) << "forced: reloads; no built-in target runs";
    EXPECT_EQ(directory.targetCount(), 2);
}

// Only tavrel-10.0 has a DisplayName key, so only it is dropped. The directory stays loaded, and
// ulmon's group entry is kept.
TEST(DatabaseReader, AKeyThatCannotBeReadDropsOnlyItsEntry) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    store.addApplicationEntry(
        "tavrel-10.0", {{"Path", "/opt/tavrel"}, {"DisplayName", "T"}, {"SupportsQTK", "true"}});
    store.addApplicationEntry("ulmon-2.0", {{"Path", "/opt/ulmon"}});
    store.addApplicationEntry("groups", {{"Group000", "/orvex/hopline/groups/vy/3/ulmon-2.0"}});
    // Makes reading the DisplayName value fail while every other key reads normally.
    const FaultyDatabase faulty(Fault::ValueUnreadable, "DisplayName");
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType, faulty);
    EXPECT_TRUE(directory.isLoaded());
    EXPECT_EQ(specifiers(directory), (std::vector<std::string>{"kitro-7.0", "ulmon-2.0"}))
        << "the keys after the unreadable one are read, but the entry is not listed";
    EXPECT_EQ(groupEntries(directory), (std::vector<std::string>{"vy/3/ulmon-2.0"}));
}

// Version numbers in the store are written with a dot and must parse and print the same while a
// decimal-comma locale is active.
TEST(DatabaseReader, VersionsReadTheSameUnderADecimalCommaLocale) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}, {"HoplineVersion", "7.5"}});
    store.addApplicationEntry("groups", {{"Group000", "/orvex/hopline/groups/vy/3.5/kitro-7.0"},
                                         {"Group001", "/orvex/hopline/groups/zu/3.25/kitro-7.0"}});
    // Active for the rest of the test; the store is filled before it takes effect.
    const voobjects_test::DecimalCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
    }
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType);
    EXPECT_EQ(recordOf(directory, "kitro-7.0").HoplineVersion, 7.5);
    SoString version;
    EXPECT_EQ(str(directory.groupOf("kitro-7.0", &version)), "vy");
    EXPECT_EQ(str(version), "3.5");
    // The written configuration must print the version with a dot as well.
    const std::string document = str(directory.writeConfiguration("kitro-7.0"));
    EXPECT_NE(document.find("<Data key=\"HoplineVersion\">7.5</Data>"), std::string::npos)
        << document;
}

TEST(DatabaseReader, ARefusedKeyListFailsTheFill) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    // Refusing the list of keys fails the whole fill, unlike a single unreadable value.
    const FaultyDatabase faulty(Fault::KeysRefused, "");
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType, faulty);
    EXPECT_FALSE(directory.isLoaded());
}

TEST(DatabaseReader, AFailureThrownWhileReadingFailsTheFill) {
    TemporaryStore store;
    store.addApplicationEntry("kitro-7.0", {{"Path", "/opt/kitro"}});
    // A read of Path that throws makes the fill fail; the test does not catch, so no exception
    // escapes the constructor or isLoaded.
    const FaultyDatabase faulty(Fault::ValueThrows, "Path");
    PCDConnector directory("kitro-7.0", kMaster, kCollectionType, faulty);
    EXPECT_FALSE(directory.isLoaded());
}

// The process-wide connector exists from ensureConnector to releaseConnector, and plugged services
// answer from it only while it lives.
TEST(ProcessConnector, LivesFromEnsureToRelease) {
    TemporaryStore store;
    store.importFile(orvex_melq::fixture::sampleFixturePath());
    using namespace VoObjects::Hopline;
    // With a second argument other than this test's, createConnector gives no connector.
    EXPECT_EQ(createConnector("kitro-7.0", "other"), nullptr);
    EXPECT_TRUE(ensureConnector("kitro-7.0"));
    HoplineConnector* directory = theConnector();
    ASSERT_NE(directory, nullptr);
    // A second ensure keeps the existing connector and its pointer, and still reports success.
    EXPECT_TRUE(ensureConnector("kitro-7.0"));
    EXPECT_EQ(theConnector(), directory) << "an existing directory is kept";
    // The four targets of the sample fixture.
    EXPECT_EQ(directory->targetCount(), 4);

    // The specifier's questions reach the process's directory through the services seam.
    ConnectorServices<> services;
    // Plugged after ensureConnector, so the services find the process's connector.
    plugServices(&services);
    // The bare name "kitro" resolves to the full specifier kitro-7.0 through the plugged services.
    EXPECT_EQ(str(Specifier("kitro", true)), "kitro-7.0");
    EXPECT_EQ(str(Specifier("ulmon-2.0", false).path()),
              "/opt/orvex/Orvex Ulmon 2.0/Orvex Ulmon.exe");
    SoString version;
    EXPECT_EQ(str(services.groupOf(SoString("kitro-7.0"), &version)), "vy");
    // Version "4" comes from the fixture's entry vy/4/kitro-7.0.
    EXPECT_EQ(str(version), "4");
    EXPECT_FALSE(services.messageDigest(SoString("kitro-7.0")));

    EXPECT_TRUE(releaseConnector());
    EXPECT_EQ(theConnector(), nullptr);
    EXPECT_FALSE(services.hasDirectory());
    // With no directory behind them, the services answer true for the digest question and zero for
    // the count, unlike the store's false and 4 above.
    EXPECT_TRUE(services.messageDigest(SoString("kitro-7.0")));
    EXPECT_EQ(services.targetCount(), 0);
    // Unplugged because services is a local that ends with the test.
    plugServices(nullptr);
}

} // namespace
} // namespace directory_test

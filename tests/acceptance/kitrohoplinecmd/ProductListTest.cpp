/*
 * Checks the XML product list that KitroHoplineCmd prints from the store, comparing its whole
 * output. The cases cover argument counts, an empty store, the locale taken from LANG or LC_ALL
 * for targets whose products name no languages, the first matching product's languages, XML
 * escaping of paths, and a specifier given on the command line.
 */
#include "HoplineCmdFixture.h"

namespace hoplinecmd_test {
namespace {

// The sample store's targets in directory order, with the locale of a German user for the two
// targets whose products name no languages.
constexpr const char* kSampleList =
    "<products>\n"
    "<product specifier='kitro-7.0' path='/opt/orvex/Kitro 7.0/Kitro.exe' "
    "locale='en_US,fr_FR'/>\n"
    "<product specifier='tavrel-10.0' path='/opt/orvex/Tavrel &amp; Sons 10.0/&lt;Tavrel&gt;.exe' "
    "locale='de_DE'/>\n"
    "<product specifier='ulmon-2.0' path='/opt/orvex/Orvex Ulmon 2.0/Orvex Ulmon ZQ.exe' "
    "locale='de_DE'/>\n"
    "<product specifier='harvo-2.0' path='/opt/orvex/Kitro 7.0/Kitro.exe' locale='de_DE'/>\n"
    "</products>\n";

// The counts tried are 0, 1, 3 and 4; error output must stay empty for each.
TEST_F(HoplineCmdTest, SampleStoreGivesTheProductListForAnyArgumentCountButTwo) {
    store().importFile(orvex_melq::fixture::sampleFixturePath());
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {"check_running"}, {"check_running", "kitro-7.0", "extra"}, {"a", "b", "c", "d"}};
    for (const auto& arguments : argumentLists) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, kSampleList) << arguments.size() << " arguments";
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(HoplineCmdTest, StoreWithoutTargetsGivesOnlyTheListFrame) {
    const RunResult result = run({});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "<products>\n</products>\n");
}

// The fixture's LANG=de_DE.UTF-8 is why other lists show de_DE; here "@euro" and ".UTF-8" are cut,
// and "C" and a bare language fall back to en_US.
TEST_F(HoplineCmdTest, TargetsWithoutLanguagesGetTheUsersLocaleAsTheSystemSpellsIt) {
    store().addApplicationEntry("vy-3.0", {{"Specifier", "vy-3.0"}, {"Path", "/opt/vy/vy"}});
    const struct {
        const char* name;
        const char* value;
        const char* locale;
    } cases[] = {
        {"LANG", "fr_CA.UTF-8", "fr_CA"},
        {"LC_ALL", "pt_BR@euro", "pt_BR"},
        {"LANG", "C", "en_US"},
        {"LANG", "de", "en_US"}, // no country: the tool's own default
    };
    for (const auto& c : cases) {
        // LANG is removed each round and the case's variable afterwards, so only one variable
        // speaks per run.
        environment_.erase("LANG");
        environment_[c.name] = c.value;
        const RunResult result = run({});
        EXPECT_EQ(result.out, std::string("<products>\n<product specifier='vy-3.0' "
                                          "path='/opt/vy/vy' locale='") +
                                  c.locale + "'/>\n</products>\n")
            << c.name << "=" << c.value;
        environment_.erase(c.name);
    }
}

// Both products name vy-3.0's code, one in a backslash path; only the first one's ja_JP is listed,
// and the path's apostrophe becomes &apos;.
TEST_F(HoplineCmdTest, FirstProductNamingACodeGivesItsLanguagesAndApostrophesStayWellFormed) {
    store().addApplicationEntry("vy-3.0", {{"Specifier", "vy-3.0"}, {"Path", "/opt/O'Vy/vy"}});
    store().addProduct("{1}", {{"driverLEID", "one"},
                               {"installedLanguages", "ja_JP"},
                               {"HoplineCode", "C:\\codes\\vy-3.0"}});
    store().addProduct("{2}", {{"driverLEID", "two"},
                               {"installedLanguages", "it_IT"},
                               {"HoplineCode", "/orvex/hopline/vy-3.0"}});
    const RunResult result = run({"list"});
    EXPECT_EQ(result.out, "<products>\n<product specifier='vy-3.0' path='/opt/O&apos;Vy/vy' "
                          "locale='ja_JP'/>\n</products>\n");
}

TEST_F(HoplineCmdTest, OwnSpecifierWithoutVersionFromTheCommandLineGivesTheList) {
    // The entry named "kitro" is the only target in the store, with no version in its name.
    store().addApplicationEntry("kitro", {{"Specifier", "kitro"}, {"Path", "/opt/kitro/kitro"}});
    // Three arguments: the product list, under the own specifier "kitro" taken from them.
    const RunResult result = run({"-specifier", "kitro", "x"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "<products>\n<product specifier='kitro' path='/opt/kitro/kitro' "
                          "locale='de_DE'/>\n</products>\n");
}

} // namespace
} // namespace hoplinecmd_test

// Configuration documents of one target and of the group entries, byte for byte.
#include "DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace directory_test {
namespace {

// Copies the text into a std::string so that EXPECT_EQ prints both sides on a mismatch.
std::string str(const SoString& text) {
    return text.data();
}

// XML declaration and opening element shared by every document, whether it is a target's or the
// groups'.
constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n";

// Opening of a target's document: a Payload with its HoplineCode path, then the Other element that
// holds the field lines.
std::string targetHead(const std::string& specifier) {
    return std::string(kHead) + "\t<Payload>\n\t\t<Data key=\"HoplineCode\">/orvex/hopline/" +
           specifier + "</Data>\n\t</Payload>\n\n\t<Other orvexCode=\"/orvex/hopline/" + specifier +
           "\">\n";
}

// One field line inside Other, indented by two tabs; the value is passed in already escaped.
std::string data(const std::string& key, const std::string& value) {
    return "\t\t<Data key=\"" + key + "\">" + value + "</Data>\n";
}

constexpr const char* kTail = "\t</Other>\n</Configuration>\n";

TEST(WriteConfiguration, WritesEveryFieldThatDiffersFromItsDefault) {
    MemoryDirectory directory;
    HLConnectorAppInfo tavrel = record("tavrel-10.0-en_us", "/opt/tavrel/Tavrel");
    tavrel.WindowClassName.assign("TavrelMainWnd");
    tavrel.BundleIdentifier.assign("com.orvex.tavrel");
    tavrel.DisplayName.assign("Tavrel 10");
    tavrel.HoplineVersion = 3.0;
    tavrel.AllowMultipleInstances = true;
    tavrel.IsShellTool = true;
    tavrel.SupportsQTK = true;
    tavrel.MessageAuthentication = false;
    tavrel.MessageDigest = false;
    tavrel.ExecutableBasename.assign("Tavrel");
    tavrel.OMVDictionary.assign("tavrel.omv");
    tavrel.DeveloperInstallPath.assign("/dev/tavrel");
    tavrel.RedirectTo.assign("tavrel-9.0");
    tavrel.pid = 42;
    // Path and pid are set here but never appear in the expected document.
    directory.records = {tavrel};

    // Fields come out in this fixed order, not the order set above; ExecutableExtensionWin shows
    // the default "exe" because a basename is present.
    EXPECT_EQ(str(directory.writeConfiguration("tavrel-10.0-en_us")),
              targetHead("tavrel-10.0-en_us") + data("Specifier", "tavrel-10.0-en_us") +
                  data("WindowClassName", "TavrelMainWnd") +
                  data("BundleIdentifier", "com.orvex.tavrel") + data("DisplayName", "Tavrel 10") +
                  data("HoplineVersion", "3") + data("AllowMultipleInstances", "true") +
                  data("IsShellTool", "true") + data("MessageAuthentication", "false") +
                  data("MessageDigest", "false") + data("SupportsQTK", "true") +
                  data("ExecutableBasename", "Tavrel") + data("ExecutableExtensionWin", "exe") +
                  data("OMVDictionary", "tavrel.omv") +
                  data("DeveloperInstallPath", "/dev/tavrel") + data("RedirectTo", "tavrel-9.0") +
                  kTail);
}

TEST(WriteConfiguration, LeavesOutDefaultsAndTheFieldsItNeverWrites) {
    MemoryDirectory directory;
    HLConnectorAppInfo plain = record("gessa-3.0", "/opt/gessa/Gessa");
    HLConnectorAppInfo versionOne = record("marvane-3.0", "/opt/marvane");
    versionOne.HoplineVersion = 1.0;
    versionOne.OMVDictionary.assign("none");
    versionOne.MessageDigest = false;
    versionOne.ExecutableExtension.assign("bin"); // written only beside a basename
    HLConnectorAppInfo fractional = record("jintal-4.5", "/opt/jintal");
    fractional.HoplineVersion = 2.5;
    fractional.ExecutableBasename.assign("Jintal");
    fractional.ExecutableExtension.assign("");
    directory.records = {plain, versionOne, fractional};

    // HoplineVersion is written even at its default of 2, while every other field at its default
    // is left out.
    EXPECT_EQ(str(directory.writeConfiguration("gessa-3.0")),
              targetHead("gessa-3.0") + data("Specifier", "gessa-3.0") +
                  data("HoplineVersion", "2") + kTail);
    // A version of 1, an OMVDictionary of "none" and the extension "bin" without a basename are
    // all left out, so only MessageDigest remains.
    EXPECT_EQ(str(directory.writeConfiguration("marvane-3.0")),
              targetHead("marvane-3.0") + data("Specifier", "marvane-3.0") +
                  data("MessageDigest", "false") + kTail);
    // An empty extension beside a basename is not written, and 2.5 keeps its fraction.
    EXPECT_EQ(str(directory.writeConfiguration("jintal-4.5")),
              targetHead("jintal-4.5") + data("Specifier", "jintal-4.5") +
                  data("HoplineVersion", "2.5") + data("ExecutableBasename", "Jintal") + kTail);
}

TEST(WriteConfiguration, VersionsAreWrittenSoThatTheyReadBackUnchanged) {
    MemoryDirectory directory;
    // Whole values lose the point and fractions keep at most 15 significant digits, so 1/3 becomes
    // 0.333333333333333.
    const std::pair<double, const char*> versions[] = {
        {2.0, "2"}, {2.25, "2.25"}, {0.1, "0.1"}, {1.0 / 3.0, "0.333333333333333"}, {12.0, "12"}};
    for (const auto& [version, text] : versions) {
        HLConnectorAppInfo target = record("gessa-3.0", "/opt/gessa");
        target.HoplineVersion = version;
        directory.records = {target};
        // Clearing before each write makes the directory read the replaced records instead of
        // answering from the earlier list.
        directory.clear();
        EXPECT_EQ(str(directory.writeConfiguration("gessa-3.0")),
                  targetHead("gessa-3.0") + data("Specifier", "gessa-3.0") +
                      data("HoplineVersion", text) + kTail)
            << text;
    }
}

TEST(WriteConfiguration, AnInstanceIsWrittenAsTheTargetItFindsAndXmlCharactersAreEscaped) {
    MemoryDirectory directory;
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.DisplayName.assign("A&B <Tools> \"quoted\"");
    directory.records = {tavrel};
    // The instance specifier finds tavrel-10.0 by the fall-back, and the document names that
    // record. The characters &, < and > are escaped, while the double quote is kept.
    EXPECT_EQ(str(directory.writeConfiguration("tavrel_2-10.0")),
              targetHead("tavrel-10.0") + data("Specifier", "tavrel-10.0") +
                  data("DisplayName", "A&amp;B &lt;Tools&gt; \"quoted\"") +
                  data("HoplineVersion", "2") + kTail);
}

TEST(WriteConfiguration, GivesNothingForAnEmptyNameAnUnknownTargetOrAnUnreadableDirectory) {
    MemoryDirectory directory;
    directory.records = {record("gessa-3.0", "/opt/gessa")};
    EXPECT_EQ(str(directory.writeConfiguration("")), "");
    // A null name gives an empty document, just as an empty name does.
    EXPECT_EQ(str(directory.writeConfiguration(nullptr)), "");
    EXPECT_EQ(str(directory.writeConfiguration("ulmon-1.0")), "");
    directory.readable = false;
    directory.clear();
    // Once the directory is unreadable and cleared, even a known target and the groups document
    // give nothing.
    EXPECT_EQ(str(directory.writeConfiguration("gessa-3.0")), "");
    EXPECT_EQ(str(directory.writeConfiguration("groups")), "");
}

TEST(WriteConfiguration, GroupsWithoutEntriesAreTheElevenDefaultMembers) {
    MemoryDirectory directory;
    // Unlike a target's document, the groups document has no Payload block.
    std::string expected = std::string(kHead) + "\t<Other orvexCode=\"/orvex/hopline/groups\">\n";
    const std::pair<const char*, const char*> lines[] = {
        {"Group000", "harvo-2.0"},  {"Group001", "quenta-13.0"},
        {"Group002", "sorvin-5.0"}, {"Group003", "sorvinserver-5.0"},
        {"Group004", "rystal-5.0"}, {"Group005", "tavrel-10.0"},
        {"Group006", "dravik-8.0"}, {"Group007", "quillokit-2.0"},
        {"Group008", "pallow-9.0"}, {"Group009", "grintow-2.0"},
        {"Group010", "nuvrel-2.0"},
    };
    for (const auto& line : lines) {
        // With no group entries, the eleven defaults all sit under group vy, version 3.
        expected += data(line.first, std::string("/orvex/hopline/groups/vy/3/") + line.second);
    }
    expected += kTail;
    EXPECT_EQ(str(directory.writeConfiguration("groups")), expected);
}

TEST(WriteConfiguration, GroupEntriesLoseTheirMembersLocaleAndInstance) {
    MemoryDirectory directory;
    directory.groupEntries = {"vy/3/harvo-2.0-en_us", "vy/4/Harvo_2-2.*", "ab/1/rystal-5.0#x"};
    // The member text is lower-cased and loses its locale, and an instance number is dropped,
    // while "#x" stays.
    EXPECT_EQ(str(directory.writeConfiguration("groups")),
              std::string(kHead) + "\t<Other orvexCode=\"/orvex/hopline/groups\">\n" +
                  data("Group000", "/orvex/hopline/groups/vy/3/harvo-2.0") +
                  data("Group001", "/orvex/hopline/groups/vy/4/harvo-2.*") +
                  data("Group002", "/orvex/hopline/groups/ab/1/rystal-5.0#x") + kTail);
}

TEST(WriteConfiguration, GroupNamesAndVersionsAreKeptWhole) {
    MemoryDirectory directory;
    directory.groupEntries = {"my_group/3/harvo-2.0-en_us", "vy-beta/3.5/harvo_2-2.0",
                              "a#b/1/rystal-5.0"};
    // Only the member part is reduced: "my_group", "vy-beta", "3.5" and "a#b" pass through as
    // written.
    EXPECT_EQ(str(directory.writeConfiguration("groups")),
              std::string(kHead) + "\t<Other orvexCode=\"/orvex/hopline/groups\">\n" +
                  data("Group000", "/orvex/hopline/groups/my_group/3/harvo-2.0") +
                  data("Group001", "/orvex/hopline/groups/vy-beta/3.5/harvo-2.0") +
                  data("Group002", "/orvex/hopline/groups/a#b/1/rystal-5.0") + kTail);
}

TEST(WriteConfiguration, GroupKeysArePaddedToThreeDigitsOnly) {
    MemoryDirectory directory;
    // 1001 entries reach index 1000, which checks that the key grows to four digits rather than
    // being cut to three.
    for (int i = 0; i < 1001; ++i) {
        directory.groupEntries.push_back("vy/3/app" + std::to_string(i) + "-1.0");
    }
    const std::string document = str(directory.writeConfiguration("groups"));
    for (const char* line : {"\"Group000\">/orvex/hopline/groups/vy/3/app0-1.0<",
                             "\"Group099\">/orvex/hopline/groups/vy/3/app99-1.0<",
                             "\"Group100\">/orvex/hopline/groups/vy/3/app100-1.0<",
                             "\"Group1000\">/orvex/hopline/groups/vy/3/app1000-1.0<"}) {
        EXPECT_NE(document.find(line), std::string::npos) << line;
    }
}

} // namespace
} // namespace directory_test

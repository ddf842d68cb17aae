// The tables, update listings and XML list of KitroCmd, pinned byte for byte.
#include "KitroCmdFixture.h"

namespace kitrocmd_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Header of 77 characters: " Status" (7), 24 blanks, "Extension Name" (14), 25 blanks, "Version"
// (7).
const std::string kHeader =
    " Status" + std::string(24, ' ') + "Extension Name" + std::string(25, ' ') + "Version";
// 9 + 2 + 55 + 2 + 10 = 78 characters, the same width as a row.
const std::string kSeparator =
    "=========  =======================================================  ==========";
// The update separator is 65 + 2 + 11 = 78 characters; an update row is 1 + 61 + 16 = 78 too.
const std::string kUpdateHeader = " Extension Name" + std::string(53, ' ') + "Version";
const std::string kUpdateSeparator = std::string(65, '=') + "  " + std::string(11, '=');

// A table row: the state right-aligned in 8, the 51-character name column after 4 blanks, the
// version right-aligned in 15.
std::string row(const std::string& state, const std::string& nameColumn,
                const std::string& version) {
    // The state must be at most 8 characters and the version at most 15, since their sizes are
    // subtracted; 8 + 4 + 51 + 15 gives 78 characters.
    return std::string(8 - state.size(), ' ') + state + "    " + nameColumn +
           std::string(15 - version.size(), ' ') + version;
}

// The width must be at least the name's length; it pads on the right only.
std::string padded(const std::string& name, std::size_t width) {
    return name + std::string(width - name.size(), ' ');
}

std::string updateRow(const std::string& name, const std::string& version) {
    // One leading blank, the name padded to 61, and the version right-aligned in 16.
    return " " + padded(name, 61) + std::string(16 - version.size(), ' ') + version;
}

using ListingTest = KitroCmdTest;

// Fifty characters fit the 51 column with one blank to spare, while 51 are cut to 48 plus "...".
// Loose has no product and so lands under Others, and the count line reads "extension" for one and
// "extensions" for more.
TEST_F(ListingTest, ListAllPrintsOneTablePerProductWithFittedNames) {
    const std::string fifty(50, 'n');
    const std::string fiftyOne = "L" + std::string(50, 'o');
    run({"/install", package("a.qpak", kitroManifest(fifty, "1.0")), "/install",
         package("b.qpak", kitroManifest(fiftyOne, "10.2.3")), "/install",
         package("c.qpak", "{\"name\":\"Loose\",\"version\":\"0.1\"}"), "/disable", "Loose"});

    const RunResult result = run({"/list", "ALL"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("2 extensions installed for Kitro ZQ (ver 7.0)", kHeader, kSeparator,
                            row("Enabled", fiftyOne.substr(0, 48) + "...", "10.2.3"),
                            row("Enabled", fifty + " ", "1.0"), "",
                            "1 extension installed for Others", kHeader, kSeparator,
                            row("Disabled", padded("Loose", 51), "0.1"), ""));
}

// Naming the product without a version gives one table for each installed version, 6.0 first.
TEST_F(ListingTest, AProductWithoutVersionListsEachInstalledVersion) {
    run({"/install",
         package("old.qpak", "{\"name\":\"Old\",\"version\":\"1\",\"product\":{\"name\":\"KTZQ\","
                             "\"displayName\":\"Kitro ZQ\",\"version\":\"6.0\"}}"),
         "/install", package("new.qpak", kitroManifest("New", "2"))});
    const RunResult result = run({"/list", "Kitro ZQ"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("1 extension installed for Kitro ZQ (ver 6.0)", kHeader, kSeparator,
                            row("Enabled", padded("Old", 51), "1"), "",
                            "1 extension installed for Kitro ZQ (ver 7.0)", kHeader, kSeparator,
                            row("Enabled", padded("New", 51), "2"), ""));
}

TEST_F(ListingTest, DisplayNamesAreTakenAsTheyStand) {
    struct Case {
        std::string value;
        std::string countLine;
    };
    // A loosely written versioned name still counts as versioned, but the library gets it
    // unchanged; "OTHERS" in capitals is a product without version that has none.
    for (const Case& testCase : std::vector<Case>{
             {"Kitro  ZQ ( ver 7.0 )", "0 extension installed for Kitro  ZQ ( ver 7.0 )"},
             {"others", "0 extension installed for others"},
             {"OTHERS", "0 extension installed for OTHERS"}}) {
        SCOPED_TRACE(testCase.value);
        const RunResult result = run({"/list", testCase.value});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_THAT(linesOf(result.out), ElementsAre(testCase.countLine, kHeader, kSeparator, ""));
    }
}

TEST_F(ListingTest, XmlListEscapesAttributeValues) {
    // With nothing installed the XML list prints nothing, not even the enclosing element.
    EXPECT_THAT(run({"/list_as_xml", "all"}).out, IsEmpty());
    run({"/install",
         package("q.qpak", kitroManifest("Tom \\\"&\\\" <Jerry>", "1.0",
                                         ",\"id\":\"com.example.tj\",\"storeName\":\"A&B\"")),
         "/install", package("p.qpak", "{\"name\":\"Plain\",\"version\":\"2\"}"), "/disable",
         "Plain"});

    // Plain has no id in its manifest and is listed with its name as id and an empty StoreName.
    RunResult result = run({"/list_as_xml", "all"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(
        linesOf(result.out),
        ElementsAre("<extensions>",
                    "<extension status=\"Enabled\" name=\"Tom &quot;&amp;&quot; "
                    "&lt;Jerry&gt;\" id=\"com.example.tj\" version=\"1.0\" "
                    "StoreName=\"A&amp;B\" />",
                    "<extension status=\"Disabled\" name=\"Plain\" id=\"Plain\" version=\"2\" "
                    "StoreName=\"\" />",
                    "</extensions>"));

    // Only the manifest without a product belongs to Others.
    result = run({"/list_as_xml", "Others"});
    EXPECT_THAT(
        linesOf(result.out),
        ElementsAre("<extensions>",
                    "<extension status=\"Disabled\" name=\"Plain\" id=\"Plain\" version=\"2\" "
                    "StoreName=\"\" />",
                    "</extensions>"));
}

TEST_F(ListingTest, UpdateListingsAndUpdate) {
    // 61 characters are one over the column, so they are cut to 58 plus "...", 61 in all.
    const std::string longName(61, 'x');
    // One character short of the cut: padded to the column, not shortened.
    const std::string fittingName(60, 'w');
    run({"/install", package("a.qpak", kitroManifest("Alpha", "1.0")), "/install",
         package("l.qpak", kitroManifest(longName, "1.0")), "/install",
         package("w.qpak", kitroManifest(fittingName, "1.0")), "/install",
         package("z.qpak", kitroManifest("Zeta", "3.0"))});
    // Zeta gets no newer package in the feed, so it never needs an update.
    feedPackage("a2.qpak", kitroManifest("Alpha", "1.5"));
    feedPackage("l2.qpak", kitroManifest(longName, "2.0"));
    feedPackage("w2.qpak", kitroManifest(fittingName, "1.1"));

    RunResult result = run({"/list_update", "all"});
    EXPECT_EQ(result.exitCode, 0);
    // Three of the four installed extensions have a newer feed version; Zeta is absent from the
    // list.
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("3 extensions of Kitro ZQ (ver 7.0) need update", kUpdateHeader,
                            kUpdateSeparator, updateRow("Alpha", "1.5"),
                            updateRow(fittingName, "1.1"),
                            updateRow(std::string(58, 'x') + "...", "2.0"), ""));

    result = run({"/list_update_extension", "Alpha"});
    EXPECT_THAT(linesOf(result.out),
                ElementsAre(kUpdateHeader, kUpdateSeparator, updateRow("Alpha", "1.5")));

    // Nothing to update: the information call fails and nothing is printed.
    result = run({"/list_update_extension", "Zeta"});
    EXPECT_THAT(result.out, IsEmpty());
    EXPECT_EQ(result.exitCode, (-431) & 0xFF);

    result = run({"/list_update", "Nothing Here"});
    // An unknown product is reported but is not a failure, so the exit code stays 0.
    EXPECT_EQ(result.out, "There isn't a product named: Nothing Here\n");
    EXPECT_EQ(result.exitCode, 0);

    // Updating Zeta, which has nothing newer, still leaves the run's exit code at 0. Afterwards
    // only the long-named extension is left to update, and the count line switches to "extension".
    result = run({"/update", "Alpha", "/update", fittingName, "/update", "Zeta", "/list_update",
                  "Kitro ZQ (ver 7.0)"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("1 extension of Kitro ZQ (ver 7.0) need update", kUpdateHeader,
                            kUpdateSeparator, updateRow(std::string(58, 'x') + "...", "2.0"), ""));

    result = run({"/update", "Ghost"});
    // Updating a name that is not installed prints only the lookup failure.
    EXPECT_EQ(result.out, "Failed to get extension, status = -404!\n");
}

} // namespace
} // namespace kitrocmd_test

/*
 * Tests Specifier with FakeDirectory as the Services it consults: the fixture plugs it in before
 * each test, sets LANG as the user locale and unplugs it afterwards. The cases cover splitting the
 * text into app, instance, version, locale and suffix, the setters that rebuild it, normalising
 * against the listed targets, and the running test, whose probes the fake records for checking.
 * The final test runs with nothing plugged in.
 */
#include "VoObjects/Specifier.h"

#include "VoObjects/HoplineServices.h"

#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using VoObjects::SoString;
using VoObjects::Hopline::Services;
using VoObjects::Hopline::Specifier;

namespace {

// A directory and transport held in memory: the targets in directory order, their paths, the
// endpoint names that answer probes, and an optional context with a group.
class FakeDirectory : public Services {
public:
    // Order matters: several expectations below change when the same targets are listed the other
    // way round.
    std::vector<std::string> targets;
    std::map<std::string, std::string> paths;
    std::set<std::string> reachable;
    std::map<std::string, int32_t> processIds;
    std::set<int32_t> aliveProcesses;
    bool context = false;
    std::string own;
    std::string ownGroup;
    std::string groupMember;
    std::vector<std::string> probes; // "caller|serial|target|word"
    std::string lastCommand;

    int32_t targetCount() override { return static_cast<int32_t>(targets.size()); }
    // Index -1 stands for the caller's own specifier; any other index outside the list gives the
    // empty string.
    SoString targetSpecifier(int32_t index) override {
        if (index == -1) {
            return SoString(own.c_str());
        }
        return index >= 0 && index < targetCount() ? SoString(targets[index].c_str()) : SoString();
    }
    SoString targetPath(const SoString& specifier) override {
        const auto hit = paths.find(specifier.data());
        return hit == paths.end() ? SoString() : SoString(hit->second.c_str());
    }
    bool hasContext() override { return context; }
    SoString ownSpecifier() override { return SoString(own.c_str()); }
    int32_t nextSerial() override { return ++serial_; }
    // When given, the version is overwritten and emptied unless the specifier is the caller's own
    // and it has a group, which lets the group test see a stale value cleared.
    SoString groupOf(const SoString& specifier, SoString* version) override {
        if (version != nullptr) {
            version->assign(own == specifier.data() && !ownGroup.empty() ? "3" : "");
        }
        return SoString(own == specifier.data() ? ownGroup.c_str() : "");
    }
    SoString resolveInGroup(const SoString& source, const SoString&,
                            const SoString& group) override {
        // Answers only for the caller's own specifier looked up in its own group.
        return source == own.c_str() && group == ownGroup.c_str() ? SoString(groupMember.c_str())
                                                                  : SoString();
    }
    int32_t processId(const SoString& specifier) override {
        const auto hit = processIds.find(specifier.data());
        return hit == processIds.end() ? 0 : hit->second;
    }
    bool isProcessAlive(int32_t pid) override { return aliveProcesses.count(pid) != 0; }
    bool probe(const SoString& caller, int32_t serial, const SoString& target,
               const char* word) override {
        probes.push_back(std::string(caller.data()) + "|" + std::to_string(serial) + "|" +
                         target.data() + "|" + word);
        // A probe of the caller itself always succeeds; any other target only if it is listed as
        // reachable.
        return target == caller || reachable.count(target.data()) != 0;
    }
    SoString sendCommand(const SoString& target, const char* command, int64_t timeout,
                         const SoString*) override {
        // Recorded so a test can check the target, the command and the timeout it was sent with.
        lastCommand = std::string(target.data()) + "|" + command + "|" + std::to_string(timeout);
        return SoString("IDLE");
    }

private:
    int32_t serial_ = 0;
};

class SpecifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        // LC_ALL and LC_MESSAGES are cleared so LANG alone decides the user locale.
        setUserLocale("en_US.UTF-8");
        VoObjects::Hopline::plugServices(&directory_);
    }
    void TearDown() override { VoObjects::Hopline::plugServices(nullptr); }

    static void setUserLocale(const char* lang) { ::setenv("LANG", lang, 1); }

    // true has the constructor normalise against the plugged directory; false keeps the text apart
    // from lower-casing.
    std::string normalized(const char* text) { return Specifier(text, true).data(); }

    FakeDirectory directory_;
};

} // namespace

TEST_F(SpecifierTest, PartsOfTheText) {
    const struct {
        const char* text;
        const char* stored;
        const char* app;
        const char* instance;
        const char* version;
        const char* locale;
        const char* suffix;
    } cases[] = {
        {"Kitro_2-7.0-EN_US#Thread", "kitro_2-7.0-en_us#thread", "kitro", "2", "7.0", "en_us",
         "thread"},
        {"kitro-en_us", "kitro-en_us", "kitro", "", "", "en_us", ""},
        {"kitro-7.0", "kitro-7.0", "kitro", "", "7.0", "", ""},
        {"kitro#ping", "kitro#ping", "kitro", "", "", "", "ping"},
        {"kitro-7-de_de", "kitro-7-de_de", "kitro", "", "7", "de_de", ""},
        {"kitro-en_us_2", "kitro-en_us_2", "kitro", "", "", "en_us_2", ""},
        {"kitro-7.0#x-y", "kitro-7.0#x-y", "kitro", "", "7.0", "", "x-y"},
        {"kitro#a-7.0", "kitro#a-7.0", "kitro", "", "7.0", "", "a-7.0"},
        {"kitro_3#ping", "kitro_3#ping", "kitro", "3", "", "", "ping"},
        {"kitro", "kitro", "kitro", "", "", "", ""},
        {"", "", "", "", "", "", ""},
    };
    // Upper case is lowered; the instance follows '_', a part holding '_' after a dash is the
    // locale, a number after a dash is the version, and everything after '#' is the suffix, though
    // a version inside a suffix such as a-7.0 is still reported.
    for (const auto& c : cases) {
        const Specifier specifier(c.text, false);
        EXPECT_STREQ(c.stored, specifier.data()) << c.text;
        EXPECT_STREQ(c.app, specifier.app().data()) << c.text;
        EXPECT_STREQ(c.instance, specifier.instance().data()) << c.text;
        EXPECT_STREQ(c.version, specifier.version().data()) << c.text;
        EXPECT_STREQ(c.version, specifier.rawVersion().data()) << c.text;
        EXPECT_STREQ(c.locale, specifier.locale().data()) << c.text;
        EXPECT_STREQ(c.suffix, specifier.suffix().data()) << c.text;
    }
}

TEST_F(SpecifierTest, OverlongAndControlTextsGiveTheEmptySpecifier) {
    // 255 characters are the most kept; one more, any control character or a null text gives the
    // empty specifier, which is neither running nor installed and sends no probe.
    const std::string longest(255, 'k');
    EXPECT_EQ(longest, Specifier(longest.c_str(), false).data());
    EXPECT_STREQ("", Specifier(std::string(256, 'k').c_str(), false).data());
    EXPECT_STREQ("", Specifier(nullptr, true).data());
    for (const char* text : {"kitro\n-7.0", "kitro-7.0\t", "\x1F"}) {
        const Specifier specifier(text, true);
        EXPECT_STREQ("", specifier.data());
        EXPECT_FALSE(specifier.isRunning());
        EXPECT_FALSE(specifier.isInstalled());
    }
    EXPECT_TRUE(directory_.probes.empty());
}

TEST_F(SpecifierTest, SettersRebuildTheText) {
    Specifier specifier("kitro_2-7.0#thread", false);
    // Emptying a part drops its separator too, and a new instance goes right after the app, before
    // the version or locale.
    EXPECT_TRUE(specifier.setInstance(""));
    EXPECT_STREQ("kitro-7.0#thread", specifier.data());
    EXPECT_TRUE(specifier.setInstance("3"));
    EXPECT_STREQ("kitro_3-7.0#thread", specifier.data());
    EXPECT_TRUE(specifier.setSuffix("ping"));
    EXPECT_STREQ("kitro_3-7.0#ping", specifier.data());
    EXPECT_TRUE(specifier.setSuffix(""));
    EXPECT_STREQ("kitro_3-7.0", specifier.data());
    Specifier localeOnly("kitro-en_us", false);
    localeOnly.setInstance("2");
    EXPECT_STREQ("kitro_2-en_us", localeOnly.data());
}

TEST_F(SpecifierTest, SetLocalePicksAnInstalledTarget) {
    directory_.targets = {"kitro-7.0-de_de", "kitro-7.0-fr_fr", "kitro-8.0"};
    const struct {
        const char* text;
        const char* locale;
        bool result;
        const char* after;
    } cases[] = {
        {"kitro-7.0", "fr_fr", true, "kitro-7.0-fr_fr"},
        {"kitro_2-7.0#ping", "DE_DE", true, "kitro_2-7.0-de_de#ping"},
        {"kitro-7.0", "it_it", false, "kitro-7.0"},
        {"kitro-7.0-fr_fr", "", false, "kitro-7.0-fr_fr"},
        {"kitro-8.0", "it_it", true, "kitro-8.0"},
        {"other-7.0", "de_de", false, "other-7.0"},
    };
    // setLocale succeeds only toward a listed target of the same app: the locale is lowered, an
    // empty one is refused, and a target with no locale accepts any locale and leaves the text as
    // it was.
    for (const auto& c : cases) {
        Specifier specifier(c.text, false);
        EXPECT_EQ(c.result, specifier.setLocale(c.locale)) << c.text << " " << c.locale;
        EXPECT_STREQ(c.after, specifier.data()) << c.text << " " << c.locale;
    }
}

TEST_F(SpecifierTest, SetVersionPicksAnInstalledTarget) {
    // A version with a leading dash means the highest listed one not above it, so -7.99 picks 7.5
    // and -6.5 picks 6.0; a plain version matches numerically, so 8 finds 8.0.
    directory_.targets = {"kitro-6.0-en_us", "kitro-7.0-en_us", "kitro-7.5", "kitro-8.0-fr_fr"};
    const struct {
        const char* text;
        const char* version;
        bool result;
        const char* after;
    } cases[] = {
        {"kitro-en_us", "7.0", true, "kitro-7.0-en_us"},
        {"kitro", "-7.99", true, "kitro-7.5"},
        {"kitro", "-6.5", true, "kitro-6.0-en_us"},
        {"kitro", "8.0", false, "kitro"},
        {"kitro-fr_fr", "8", true, "kitro-8.0-fr_fr"},
        {"kitro-7.0-en_us", "7.5", true, "kitro-7.5"},
        {"kitro_2#thread", "6", true, "kitro_2-6.0-en_us#thread"},
        {"kitro", "5.0", false, "kitro"},
    };
    // 8.0 fails for the bare text but succeeds once fr_fr is in it, and the chosen target's locale
    // replaces the old one, as 7.5 drops en_us.
    for (const auto& c : cases) {
        Specifier specifier(c.text, false);
        EXPECT_EQ(c.result, specifier.setVersion(c.version)) << c.text << " " << c.version;
        EXPECT_STREQ(c.after, specifier.data()) << c.text << " " << c.version;
    }
}

TEST_F(SpecifierTest, NormalisingPicksTheBestInstalledTarget) {
    const struct {
        std::vector<std::string> targets;
        const char* userLocale;
        const char* text;
        const char* normalized;
    } cases[] = {
        {{"kitro-6.0", "kitro-7.0"}, "en_US", "kitro", "kitro-7.0"},
        {{"kitro-6.0", "kitro-7.0"}, "en_US", "KITRO", "kitro-7.0"},
        {{"kitro-7.0-fr_fr"}, "en_US", "kitro", "kitro-7.0-fr_fr"},
        {{"kitro-6.5", "kitro-7.0", "kitro-7.9", "kitro-8.0"}, "en_US", "kitro-7", "kitro-7.9"},
        {{"kitro-7.0-de_de", "kitro-7.0"}, "de_DE", "kitro-7.0", "kitro-7.0-de_de"},
        {{"kitro-7.0", "kitro-7.0-de_de"}, "de_DE", "kitro-7.0", "kitro-7.0"},
        {{"kitro-7.0-fr_fr", "kitro-7.0-it_it"}, "de_DE", "kitro-7.0", "kitro-7.0-it_it"},
        {{"kitro-7.0-en_us", "kitro-8.0-fr_fr"}, "en_US", "kitro", "kitro-8.0-fr_fr"},
        {{"kitro-8.0-en_us", "kitro-8.0-fr_fr"}, "en_US", "kitro", "kitro-8.0-en_us"},
        {{"kitro-8.0-fr_fr", "kitro-8.0-en_us"}, "en_US", "kitro", "kitro-8.0-en_us"},
        {{"kitro-9999.0", "kitro-5.0"}, "en_US", "kitro", "kitro-5.0"},
        {{"kitro-9999.0"}, "en_US", "kitro", "kitro"},
        {{"kitro-7.0"}, "en_US", "kitro#ping", "kitro-7.0#ping"},
        {{"kitro-7.0"}, "en_US", "kitro_2#ping", "kitro_2-7.0#ping"},
        {{"kitro-7.0-de_de"}, "en_US", "kitro-de_de", "kitro-de_de"},
        {{"other-7.0"}, "en_US", "kitro", "kitro"},
        {{"kitro-7.0"}, "en_US", "kitro-8.1", "kitro-8.1"},
    };
    // The table ranks a higher version above a locale match, a matching locale above a foreign one
    // in either order, and a version prefix such as 7 to the highest 7.x; a locale-free and a
    // matching target tie and the first listed wins, while of two foreign locales the later is
    // chosen. 9999.0 is never picked, and some texts that already name a locale or an unlisted
    // version come back unchanged.
    for (const auto& c : cases) {
        directory_.targets = c.targets;
        setUserLocale(c.userLocale);
        EXPECT_EQ(c.normalized, normalized(c.text)) << c.text << " / " << c.targets.front();
    }
}

TEST_F(SpecifierTest, VersionsCompareAsNumbersUnderADecimalCommaLocale) {
    const voobjects_test::DecimalCommaLocale comma;
    if (!comma.active()) {
        GTEST_SKIP() << "no locale with a decimal comma is installed or can be built";
    }
    // A reader that ignored '.' under this locale would see 7.5 and 7.25 both as 7; the expected
    // picks need the fractions, with 7.5 above 7.25 and -7.4 reaching only 7.25.
    directory_.targets = {"kitro-7.5", "kitro-7.25", "kitro-6.5"};
    EXPECT_EQ(normalized("kitro-7"), "kitro-7.5");
    Specifier specifier("kitro", false);
    EXPECT_TRUE(specifier.setVersion("-7.4"));
    EXPECT_STREQ(specifier.data(), "kitro-7.25");
}

TEST_F(SpecifierTest, NormalisingPrefersARunningTarget) {
    directory_.targets = {"kitro-6.0", "kitro-7.0"};
    // A reachable thread endpoint makes the older 6.0 win over 7.0; with an instance and a suffix,
    // the reachable name must carry both.
    directory_.reachable = {"kitro-6.0#thread"};
    EXPECT_EQ("kitro-6.0", normalized("kitro"));
    directory_.reachable = {"kitro_2-6.0#ping"};
    EXPECT_EQ("kitro_2-6.0#ping", normalized("kitro_2#ping"));
}

TEST_F(SpecifierTest, NormalisingUsesTheCallersGroup) {
    directory_.targets = {"harvo-1.0", "harvo-2.0"};
    directory_.context = true;
    directory_.own = "vy-3.0";
    directory_.ownGroup = "vy";
    directory_.groupMember = "harvo-1.0";
    // With a context the caller's group decides: its member 1.0 is chosen over the higher 2.0, and
    // instance and suffix are kept.
    EXPECT_EQ("harvo-1.0", normalized("harvo"));
    EXPECT_EQ("harvo_2-1.0#ping", normalized("harvo_2#ping"));
    // Without groups the highest version wins.
    Specifier plain("harvo", false);
    plain.normalize(false);
    EXPECT_STREQ("harvo-2.0", plain.data());
}

TEST_F(SpecifierTest, RunningTestAsksTheTransport) {
    directory_.context = true;
    directory_.own = "kitro-7.0";
    // The empty specifier and the caller's own are answered without a probe, as is one whose
    // process id is alive.
    EXPECT_FALSE(Specifier("", false).isRunning());
    EXPECT_TRUE(Specifier("kitro-7.0", false).isRunning());
    EXPECT_TRUE(directory_.probes.empty());

    directory_.processIds["belv-1.0"] = 4242;
    directory_.aliveProcesses = {4242};
    EXPECT_TRUE(Specifier("belv-1.0", false).isRunning());
    EXPECT_TRUE(directory_.probes.empty());

    directory_.reachable = {"tavrel-10.0#thread"};
    // Otherwise the thread endpoint is probed with the word ping, signed by the caller and a
    // serial from nextSerial; an explicit suffix is probed as given with another word, and the
    // serial moves on by one.
    EXPECT_TRUE(Specifier("tavrel-10.0", false).isRunning());
    ASSERT_EQ(1u, directory_.probes.size());
    EXPECT_EQ("kitro-7.0|3|tavrel-10.0#thread|ping", directory_.probes[0]);

    directory_.probes.clear();
    EXPECT_FALSE(Specifier("tavrel-10.0#render", false).isRunning());
    ASSERT_EQ(1u, directory_.probes.size());
    EXPECT_EQ("kitro-7.0|4|tavrel-10.0#render|Quillo", directory_.probes[0]);
}

// Without a context the caller is signed as Unknown with serial 0, a live process id is not
// enough, and both probes fail: the thread endpoint first, then the bare name.
TEST_F(SpecifierTest, RunningTestWithoutContextSignsAsUnknown) {
    directory_.processIds["belv-1.0"] = 4242;
    directory_.aliveProcesses = {4242};
    EXPECT_FALSE(Specifier("belv-1.0", false).isRunning());
    ASSERT_EQ(2u, directory_.probes.size());
    EXPECT_EQ(0u, directory_.probes[0].rfind("Unknown", 0));
    EXPECT_NE(std::string::npos, directory_.probes[0].find("|0|belv-1.0#thread|ping"));
    EXPECT_NE(std::string::npos, directory_.probes[1].find("|0|belv-1.0|Quillo"));
}

TEST_F(SpecifierTest, DirectoryLookUps) {
    directory_.paths["kitro-7.0"] = "/opt/kitro/kitro";
    const Specifier installed("kitro-7.0", false);
    EXPECT_STREQ("/opt/kitro/kitro", installed.path().data());
    EXPECT_TRUE(installed.isInstalled());
    EXPECT_FALSE(Specifier("kitro-6.0", false).isInstalled());

    // status sends STATUS to the specifier with a timeout of 2 and returns the reply text.
    EXPECT_STREQ("IDLE", installed.status().data());
    EXPECT_EQ("kitro-7.0|STATUS|2", directory_.lastCommand);

    SoString version("stale");
    directory_.own = "vy-3.0";
    directory_.ownGroup = "vy";
    // The group comes only with a context; without one the version argument is still emptied.
    EXPECT_STREQ("", Specifier("vy-3.0", false).group(version).data());
    EXPECT_STREQ("", version.data());
    directory_.context = true;
    EXPECT_STREQ("vy", Specifier("vy-3.0", false).group(version).data());
    EXPECT_STREQ("3", version.data());
}

TEST_F(SpecifierTest, ThreadEndpointName) {
    // The suffix is replaced by thread or added when missing, upper case is lowered, and the empty
    // text stays empty.
    EXPECT_STREQ("kitro_2-7.0-en_us#thread",
                 VoObjects::Hopline::threadEndpointName("kitro_2-7.0-en_us#ping").data());
    EXPECT_STREQ("kitro#thread", VoObjects::Hopline::threadEndpointName("Kitro").data());
    EXPECT_STREQ("", VoObjects::Hopline::threadEndpointName("").data());
}

// With no services plugged in only lower-casing happens: nothing runs or is installed, status is
// empty and both setters refuse.
TEST(SpecifierWithoutServices, OnlyLowerCases) {
    const Specifier specifier("Kitro-7.0#Ping", true);
    EXPECT_STREQ("kitro-7.0#ping", specifier.data());
    EXPECT_FALSE(specifier.isRunning());
    EXPECT_FALSE(specifier.isInstalled());
    EXPECT_STREQ("", specifier.status().data());
    Specifier bare("KITRO", true);
    EXPECT_STREQ("kitro", bare.data());
    EXPECT_FALSE(bare.setVersion("7.0"));
    EXPECT_FALSE(bare.setLocale("en_us"));
}

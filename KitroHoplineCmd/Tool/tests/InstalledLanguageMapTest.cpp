/*
 * Checks InstalledLanguageMap::read against temporary stores from the database fixture: the sample
 * store, a store built product by product, and a store path that does not exist.
 */
#include "Tool/InstalledLanguageMap.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using orvex_melq::fixture::TemporaryStore;
using VoObjects::HoplineCmd::InstalledLanguageMap;

TEST(InstalledLanguageMapTest, SampleStoreGivesEachCodeItsProductsLanguages) {
    TemporaryStore store;
    store.importFile(orvex_melq::fixture::sampleFixturePath());
    const InstalledLanguageMap map = InstalledLanguageMap::read();
    EXPECT_EQ(map.languages("kitro-7.0"), "en_US,fr_FR");
    EXPECT_EQ(map.languages("ulmon-2.0"), "de_DE");
    EXPECT_EQ(map.languages("ulmon-2.1"), ""); // only "HoplineCode" counts
    EXPECT_EQ(map.languages("tavrel-10.0"), "");
    EXPECT_EQ(map.languages("harvo-2.0"), "");
}

TEST(InstalledLanguageMapTest, FirstProductWinsAndIncompleteProductsAreSkipped) {
    TemporaryStore store;
    // No driver id: skipped although it comes first.
    store.addProduct("{A}", {{"installedLanguages", "ja_JP"}, {"HoplineCode", "/x/vy-1.0"}});
    // An empty languages text leaves the code open for a later product.
    store.addProduct(
        "{B}",
        {{"driverLEID", "b"}, {"installedLanguages", ""}, {"HoplineCode", "C:\\codes\\vy-1.0"}});
    store.addProduct("{C}", {{"driverLEID", "c"},
                             {"installedLanguages", "it_IT"},
                             {"HoplineCode", "/orvex/hopline/vy-1.0"}});
    store.addProduct(
        "{D}", {{"driverLEID", "d"}, {"installedLanguages", "es_ES"}, {"HoplineCode", "vy-1.0"}});
    // No code: skipped.
    store.addProduct("{E}", {{"driverLEID", "e"}, {"installedLanguages", "nl_NL"}});
    // Trace: {A} lacks a driver id, {B} stores an empty text, and {C} fills "vy-1.0" with "it_IT".
    // {D}'s "es_ES" comes too late, and {E} lacks a code.
    const InstalledLanguageMap map = InstalledLanguageMap::read();
    EXPECT_EQ(map.languages("vy-1.0"), "it_IT");
    // No read product gave an empty code, so the empty key finds nothing.
    EXPECT_EQ(map.languages(""), "");
}

TEST(InstalledLanguageMapTest, MissingStoreGivesAnEmptyMap) {
    TemporaryStore store;
    const std::string missing = store.folder() + "/absent.sqlite";
    // The store variable points at a file that does not exist, so the session cannot be opened and
    // every lookup gives empty text.
    setenv("ORVEX_MELQ_STORE", missing.c_str(), 1);
    const InstalledLanguageMap map = InstalledLanguageMap::read();
    EXPECT_EQ(map.languages("kitro-7.0"), "");
}

} // namespace

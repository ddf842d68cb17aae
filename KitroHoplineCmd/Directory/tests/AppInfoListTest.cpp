// The record and both forms of the list: equality, look-ups with the instance fall-back,
// ownership on refusal, process ids and redirection chains.
#include "Directory/HLConnectorAppInfoList.h"

#include <gtest/gtest.h>

#include <string>

using VoObjects::SoString;
using VoObjects::Hopline::HLConnectorAppInfo;

namespace {

// Builds a record with only specifier, path and redirection set; every other field keeps the
// defaults checked in the next test.
HLConnectorAppInfo record(const char* specifier, const char* path, const char* redirect = "") {
    HLConnectorAppInfo info;
    info.Specifier.assign(specifier);
    info.Path.assign(path);
    info.RedirectTo.assign(redirect);
    return info;
}

TEST(AppInfoRecord, DefaultsOfANewRecord) {
    const HLConnectorAppInfo info;
    EXPECT_EQ(info.HoplineVersion, 2.0);
    EXPECT_TRUE(info.MessageAuthentication);
    EXPECT_TRUE(info.MessageDigest);
    EXPECT_FALSE(info.AllowMultipleInstances || info.IsShellTool || info.SupportsQTK);
    EXPECT_EQ(info.ExecutableExtension, "exe");
    EXPECT_TRUE(info.Specifier.isEmpty() && info.Path.isEmpty() && info.RedirectTo.isEmpty());
    EXPECT_EQ(info.pid, 0);
}

TEST(AppInfoRecord, EqualityIgnoresOnlyTheProcessId) {
    const HLConnectorAppInfo base = record("kitro-7.0", "/opt/kitro");
    HLConnectorAppInfo other = base;
    other.pid = 42;
    EXPECT_EQ(base, other);

    // Each change is applied to a fresh copy of base, so every field is checked on its own;
    // 2.0000001 shows that versions are compared exactly.
    const auto differs = [&](void (*change)(HLConnectorAppInfo&)) {
        HLConnectorAppInfo changed = base;
        change(changed);
        return changed != base;
    };
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.HoplineVersion = 2.0000001; }));
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.MessageDigest = false; }));
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.SupportsQTK = true; }));
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.ExecutableExtension.assign("bat"); }));
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.RedirectTo.assign("x-1.0"); }));
    EXPECT_TRUE(differs([](HLConnectorAppInfo& r) { r.DisplayName.assign("Kitro"); }));
}

// Every typed test runs against both list forms, so the messaging and standalone lists must behave
// alike.
template <class List>
class AppInfoListTest : public ::testing::Test {
protected:
    void add(const HLConnectorAppInfo& info) {
        // The list takes the heap record, and ASSERT stops the test on a refusal because later
        // checks assume the record was added.
        ASSERT_TRUE(list.addIfAbsent(new HLConnectorAppInfo(info)));
    }
    std::string pathOf(const char* specifier) {
        HLConnectorAppInfo out;
        // "(none)" marks a missing target, so a record with an empty path stays distinct from no
        // record.
        return list.copyOut(specifier, out) ? out.Path.data() : "(none)";
    }
    List list;
};

using ListForms = ::testing::Types<VoObjects::Hopline::HLConnectorAppInfoList,
                                   VoObjects::Hopline::Standalone::HLConnectorAppInfoList>;
TYPED_TEST_SUITE(AppInfoListTest, ListForms);

TYPED_TEST(AppInfoListTest, AnEqualRecordIsRefusedAndDeleted) {
    this->add(record("kitro-7.0", "/opt/kitro"));
    HLConnectorAppInfo samePidElsewhere = record("kitro-7.0", "/opt/kitro");
    samePidElsewhere.pid = 7;
    // The refused record is deleted by the list: the sanitizer build catches a leak here.
    EXPECT_FALSE(this->list.addIfAbsent(new HLConnectorAppInfo(samePidElsewhere)));
    // The same specifier with another path is a different record and is kept, which gives a count
    // of two.
    EXPECT_TRUE(this->list.addIfAbsent(new HLConnectorAppInfo(record("kitro-7.0", "/opt/other"))));
    EXPECT_EQ(this->list.count(), 2);
    // containsEqual uses the same equality, so a record that differs only in pid is found.
    EXPECT_TRUE(this->list.containsEqual(samePidElsewhere));
}

TYPED_TEST(AppInfoListTest, FindFallsBackFromAnInstanceToItsApplication) {
    this->add(record("tavrel-10.0", "/opt/tavrel"));
    this->add(record("kitro_3-7.0", "/opt/kitro3"));
    int32_t index = 99;
    // "tavrel_2-10.0" names instance 2 of tavrel-10.0; with no record of its own, the look-up
    // drops the instance part and finds index 0.
    EXPECT_NE(this->list.find("tavrel_2-10.0", &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(this->pathOf("tavrel_2-10.0"), "/opt/tavrel");
    // The other way round there is no fall-back.
    EXPECT_EQ(this->list.find("kitro-7.0", &index), nullptr);
    // A failed find overwrites the index with -1 rather than leaving the earlier 0.
    EXPECT_EQ(index, -1);
    EXPECT_EQ(this->pathOf("kitro_3-7.0"), "/opt/kitro3");
    // Texts are compared as they stand: only the instance part is ever dropped.
    EXPECT_EQ(this->pathOf("Tavrel-10.0"), "/opt/tavrel");
    // A "#thread" suffix is not dropped the way an instance part is, so nothing matches it; an
    // empty specifier matches nothing either.
    EXPECT_EQ(this->pathOf("tavrel-10.0#thread"), "(none)");
    EXPECT_EQ(this->pathOf(""), "(none)");
}

TYPED_TEST(AppInfoListTest, CopyAtOutOfRangeCopiesNothing) {
    this->add(record("kitro-7.0", "/opt/kitro"));
    HLConnectorAppInfo out = record("untouched", "/keep");
    // Both an index past the last record and a negative index fail, and they leave out unchanged.
    EXPECT_FALSE(this->list.copyAt(1, out));
    EXPECT_FALSE(this->list.copyAt(-1, out));
    EXPECT_EQ(out.Specifier, "untouched");
    EXPECT_TRUE(this->list.copyAt(0, out));
    EXPECT_EQ(out.Specifier, "kitro-7.0");
}

TYPED_TEST(AppInfoListTest, ProcessIdGoesOnlyToTheExactSpecifier) {
    this->add(record("tavrel-10.0", "/opt/tavrel"));
    // Unlike find, setProcessId does not fall back from an instance to its application.
    EXPECT_FALSE(this->list.setProcessId("tavrel_2-10.0", 12));
    EXPECT_TRUE(this->list.setProcessId("tavrel-10.0", 12));
    HLConnectorAppInfo out;
    ASSERT_TRUE(this->list.copyOut("tavrel-10.0", out));
    EXPECT_EQ(out.pid, 12);
}

TYPED_TEST(AppInfoListTest, RedirectionsFollowTheWholeChain) {
    this->add(record("a-1.0", "/a", "b-1.0"));
    this->add(record("b-1.0", "/b", "c-1.0"));
    this->add(record("c-1.0", "/c"));
    this->add(record("d-1.0", "/d", "missing-1.0"));
    this->add(record("e-1.0", "/e", "f-1.0"));
    this->add(record("f-1.0", "", ""));
    EXPECT_TRUE(this->list.resolveRedirects());
    // a-1.0 goes through b-1.0 on to c-1.0, so it takes the path at the end of the chain, not b's.
    EXPECT_EQ(this->pathOf("a-1.0"), "/c");
    EXPECT_EQ(this->pathOf("b-1.0"), "/c");
    EXPECT_EQ(this->pathOf("d-1.0"), "/d") << "a redirection to no record changes nothing";
    EXPECT_EQ(this->pathOf("e-1.0"), "") << "the target's own (empty) path is taken";
}

TYPED_TEST(AppInfoListTest, AnEmptyPathAlongTheChainKeepsTheLastPathMet) {
    this->add(record("a-1.0", "/a", "b-1.0"));
    this->add(record("b-1.0", "/b", "c-1.0"));
    this->add(record("c-1.0", ""));
    this->list.resolveRedirects();
    // The walk a to b to c ends on c's empty path, so a keeps /b, the last non-empty path met.
    EXPECT_EQ(this->pathOf("a-1.0"), "/b");
}

TYPED_TEST(AppInfoListTest, ACircularRedirectionEnds) {
    this->add(record("a-1.0", "/a", "b-1.0"));
    this->add(record("b-1.0", "/b", "a-1.0"));
    this->add(record("s-1.0", "/s", "s-1.0"));
    EXPECT_TRUE(this->list.resolveRedirects());
    // The walk a to b to a stops on reaching a again, leaving a with /b, and a record that
    // redirects to itself keeps its own path.
    EXPECT_EQ(this->pathOf("a-1.0"), "/b");
    EXPECT_EQ(this->pathOf("s-1.0"), "/s");
}

TYPED_TEST(AppInfoListTest, WithoutRedirectionsNothingChanges) {
    this->add(record("a-1.0", "/a"));
    // No record redirects here, so resolveRedirects reports false; clear then empties the list.
    EXPECT_FALSE(this->list.resolveRedirects());
    this->list.clear();
    EXPECT_EQ(this->list.count(), 0);
}

} // namespace

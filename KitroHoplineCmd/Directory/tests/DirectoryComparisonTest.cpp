// Comparing directories (equals, validate) and merging one into another.
#include "DirectoryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace directory_test {
namespace {

// A directory of its own source: it knows which targets it holds and records the group members
// it is asked to add.
class SourceDirectory : public MemoryDirectory {
public:
    // Only the pointer to the domain text is kept, so that text must outlive the object; the tests
    // pass literals.
    explicit SourceDirectory(const char* domain, const char* own = "kitro-7.0")
        : MemoryDirectory(own), domain_(domain) {}

    bool acceptsGroupMembers = true;
    // Each call is recorded as member|group|version, with "(none)" for a null version.
    std::vector<std::string> addedMembers;

    SoString domainName() override { return SoString(domain_); }
    // A target counts as held when its path is non-empty.
    bool containsTarget(const char* specifier) override { return !targetPath(specifier).isEmpty(); }
    bool addGroupMember(const char* member, const char* group, const char* groupVersion) override {
        addedMembers.push_back(std::string(member) + "|" + group + "|" +
                               (groupVersion == nullptr ? "(none)" : groupVersion));
        // The call is recorded even when it is refused.
        return acceptsGroupMembers;
    }

private:
    const char* domain_;
};

// Three targets with tavrel carrying a display name, so the field checks have a non-default value
// to compare.
std::vector<HLConnectorAppInfo> sampleTargets() {
    HLConnectorAppInfo tavrel = record("tavrel-10.0", "/opt/tavrel");
    tavrel.DisplayName.assign("Tavrel");
    return {record("kitro-7.0", "/opt/kitro"), tavrel, record("gessa-3.0", "/opt/gessa")};
}

void fill(MemoryDirectory& directory) {
    directory.records = sampleTargets();
    // Both group entries are in group vy, version 3.
    directory.groupEntries = {"vy/3/kitro-7.0", "vy/3/tavrel-10.0"};
}

TEST(DirectoryEquals, IsTrueForTheSameContentsInAnyOrder) {
    MemoryDirectory one;
    fill(one);
    EXPECT_TRUE(one.equals(one));

    MemoryDirectory other;
    fill(other);
    // Reordering records and group entries and changing one pid must not change the result,
    // checked in both directions.
    std::swap(other.records[0], other.records[2]);
    std::swap(other.groupEntries[0], other.groupEntries[1]);
    other.records[1].pid = 77;
    EXPECT_TRUE(one.equals(other));
    EXPECT_TRUE(other.equals(one));
}

// Each change is applied to a fresh pair and checked both ways. An unreadable directory counts as
// a difference, and so does a different own specifier with the same contents.
TEST(DirectoryEquals, IsFalseOnAnyDifference) {
    const std::vector<std::pair<const char*, std::function<void(MemoryDirectory&)>>> changes = {
        {"one field", [](MemoryDirectory& d) { d.records[1].MessageDigest = false; }},
        {"one more target", [](MemoryDirectory& d) { d.records.push_back(record("x-1.0", "/x")); }},
        {"one target less", [](MemoryDirectory& d) { d.records.pop_back(); }},
        {"another group entry", [](MemoryDirectory& d) { d.groupEntries[1] = "vy/4/gessa-3.0"; }},
        {"one more group entry", [](MemoryDirectory& d) { d.groupEntries.push_back("a/1/b"); }},
        {"not loadable", [](MemoryDirectory& d) { d.readable = false; }},
    };
    for (const auto& change : changes) {
        MemoryDirectory one;
        fill(one);
        MemoryDirectory other;
        fill(other);
        change.second(other);
        EXPECT_FALSE(one.equals(other)) << change.first;
        EXPECT_FALSE(other.equals(one)) << change.first;
    }
    MemoryDirectory one;
    fill(one);
    MemoryDirectory otherOwner("tavrel-10.0");
    fill(otherOwner);
    EXPECT_FALSE(one.equals(otherOwner)) << "directories of other applications";
}

// validate ignores process ids and compares the directory with more entries against the one with
// fewer.
TEST(DirectoryValidate, IgnoresProcessIdsAndChecksTheLargerAgainstTheSmaller) {
    MemoryDirectory one;
    fill(one);
    MemoryDirectory other;
    fill(other);
    other.records[0].pid = 4242;
    EXPECT_TRUE(one.validate(other));

    // The directory with more group entries holds only entries the other has.
    MemoryDirectory repeated;
    fill(repeated);
    // A duplicated group entry adds nothing the other lacks, so validation passes both ways.
    repeated.groupEntries.push_back("vy/3/kitro-7.0");
    EXPECT_TRUE(one.validate(repeated));
    EXPECT_TRUE(repeated.validate(one));

    // The directory with more targets holds one the other lacks.
    MemoryDirectory larger;
    fill(larger);
    larger.records.push_back(record("folune-8.0", "/opt/folune"));
    // An extra target fails validation whichever side holds it.
    EXPECT_FALSE(one.validate(larger));
    EXPECT_FALSE(larger.validate(one));

    MemoryDirectory changed;
    fill(changed);
    changed.records[2].Path.assign("/elsewhere");
    EXPECT_FALSE(one.validate(changed));

    MemoryDirectory unreadable;
    unreadable.readable = false;
    // An unreadable directory fails validation on either side.
    EXPECT_FALSE(one.validate(unreadable));
    EXPECT_FALSE(unreadable.validate(one));
}

// The target already holds kitro, so tavrel and gessa are registered and the count becomes 3.
// addGroupMember is still called for every group entry, kitro's included. In "vy//Harvo-2.0-en_us"
// the empty version becomes a null version and the member is lower-cased.
TEST(MergeFrom, RegistersTheMissingTargetsAndAddsEveryGroupMember) {
    SourceDirectory target("TARGET");
    target.records = {record("kitro-7.0", "/opt/kitro")};
    SourceDirectory source("SOURCE");
    fill(source);
    source.groupEntries.push_back("vy//Harvo-2.0-en_us");

    EXPECT_TRUE(target.mergeFrom(source));
    EXPECT_EQ(target.targetCount(), 3);
    EXPECT_EQ(target.targetPath("tavrel-10.0"), "/opt/tavrel");
    // gessa has no display name, so it falls back to the application name like any registered
    // target.
    EXPECT_EQ(target.displayName("gessa", "3.0", ""), "gessa") << "registered like any target";
    EXPECT_EQ(target.addedMembers, (std::vector<std::string>{"kitro-7.0|vy|3", "tavrel-10.0|vy|3",
                                                             "harvo-2.0-en_us|vy|(none)"}));
}

// A refused member does not stop the merge: both members are tried and the targets are merged, but
// the result is false. A malformed entry such as "no-group-entry" is skipped and makes the result
// false, and the next entry is still added.
TEST(MergeFrom, GoesOnAfterARefusalAndReportsIt) {
    SourceDirectory refusing("TARGET");
    refusing.acceptsGroupMembers = false;
    SourceDirectory source("SOURCE");
    fill(source);
    EXPECT_FALSE(refusing.mergeFrom(source));
    EXPECT_EQ(refusing.targetCount(), 3) << "targets are merged although members are refused";
    EXPECT_EQ(refusing.addedMembers.size(), 2u);

    SourceDirectory target("TARGET");
    SourceDirectory badEntry("SOURCE");
    badEntry.records = {record("gessa-3.0", "/opt/gessa")};
    badEntry.groupEntries = {"no-group-entry", "vy/3/gessa-3.0"};
    EXPECT_FALSE(target.mergeFrom(badEntry));
    EXPECT_EQ(target.addedMembers, std::vector<std::string>{"gessa-3.0|vy|3"});
    EXPECT_EQ(target.targetCount(), 1);
}

// Sources with the same domain name, the target itself included, merge nothing. An unreadable
// directory on either side makes the merge fail before any group member is added.
TEST(MergeFrom, MergesNothingFromTheSameSourceOrAnUnreadableDirectory) {
    SourceDirectory target("SAME");
    SourceDirectory sameSource("SAME");
    fill(sameSource);
    EXPECT_FALSE(target.mergeFrom(sameSource));
    EXPECT_FALSE(target.mergeFrom(target));
    EXPECT_EQ(target.targetCount(), 0);
    EXPECT_TRUE(target.addedMembers.empty());

    SourceDirectory unreadable("OTHER");
    unreadable.readable = false;
    EXPECT_FALSE(target.mergeFrom(unreadable));
    EXPECT_FALSE(unreadable.mergeFrom(sameSource));
    EXPECT_TRUE(unreadable.addedMembers.empty());
}

} // namespace
} // namespace directory_test

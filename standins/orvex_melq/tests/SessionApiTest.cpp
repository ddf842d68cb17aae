// The session calls of the C interface over a real store: order, result codes, lifetime of
// returned texts, bad handles and modification times.
#include "SessionTestSupport.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace orvex_melq::test {
namespace {

using fixture::TemporaryStore;

// Collection name passed to the collection call; the test data puts two payloads in it.
const char* const kCollection = "PluvoDataCollectionActingAsADomain";

TEST(SessionApi, OpeningAMissingStoreFailsWithNullHandle) {
    TemporaryStore store;
    setenv(ORVEX_MELQ_STORE_ENV, (store.folder() + "/absent.sqlite").c_str(), 1);
    // Both handles start non-null so the test sees the failed opens set them to null.
    void* pcd = reinterpret_cast<void*>(0x1);
    void* melq = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(pcdOpenSessionNoCreate(&pcd, 1), ORVEX_MELQ_ERROR_NO_STORE);
    EXPECT_EQ(melqOpenSession(&melq), ORVEX_MELQ_ERROR_NO_STORE);
    EXPECT_EQ(pcd, nullptr);
    EXPECT_EQ(melq, nullptr);
    // A failed open must leave no file behind at the store path.
    std::ifstream created(store.folder() + "/absent.sqlite");
    EXPECT_FALSE(created.good()) << "opening must not create the store";
    // Preset to 7 so the test sees the failed call reset the time to 0.
    uint32_t time = 7;
    EXPECT_EQ(pcdGetLastModTime(&time), ORVEX_MELQ_ERROR_NO_STORE);
    EXPECT_EQ(time, 0u);
}

TEST(SessionApi, AFileThatIsNotAStoreIsRefused) {
    TemporaryStore store;
    // Both an empty file and a file of plain text must be refused as no store; the same path is
    // overwritten on each pass.
    for (const char* content : {"", "plain text, not a database\n"}) {
        const std::string path = store.folder() + "/other.sqlite";
        std::ofstream(path) << content;
        setenv(ORVEX_MELQ_STORE_ENV, path.c_str(), 1);
        void* session = nullptr;
        EXPECT_EQ(pcdOpenSessionNoCreate(&session, 1), ORVEX_MELQ_ERROR_NO_STORE) << content;
        EXPECT_EQ(session, nullptr);
    }
}

TEST(SessionApi, SubdomainsAndKeysComeBackInInsertionOrder) {
    TemporaryStore store;
    // Subdomain /z comes first and /a second although /a sorts earlier, /other-domain is in domain
    // 2 and stays out of the domain 1 list, and alpha is added after zeta.
    store.importText("pcd\t1\t/z\tzeta\t1\n"
                     "pcd\t1\t/a\tbeta\t2\n"
                     "pcd\t2\t/other-domain\tk\tv\n"
                     "pcd\t1\t/z\talpha\t3\n"
                     "pcd\t1\t/m\tk\tv\n");
    // Changing a value keeps its key's place.
    store.writer().setPcdValue(1, "/z", "zeta", "changed");
    PcdSession session;
    const char** list = nullptr;
    ASSERT_EQ(pcdGetDomainDataSubdomains(session.handle(), 1, &list), ORVEX_MELQ_OK);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"/z", "/a", "/m"}));
    ASSERT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/z", &list), ORVEX_MELQ_OK);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"zeta", "alpha"}));
    const char* value = nullptr;
    ASSERT_EQ(pcdGetDomainData(session.handle(), 1, "/z", "zeta", &value), ORVEX_MELQ_OK);
    EXPECT_STREQ(value, "changed");
}

TEST(SessionApi, PcdResultCodes) {
    TemporaryStore store;
    PcdSession session;
    // Preset to a non-null value so the test sees the refused call null the list.
    const char** list = reinterpret_cast<const char**>(0x1);
    // A store with no subdomains in domain 1 gives NO_MEMBERS, not an empty list.
    EXPECT_EQ(pcdGetDomainDataSubdomains(session.handle(), 1, &list), ORVEX_MELQ_ERROR_NO_MEMBERS);
    EXPECT_EQ(list, nullptr);

    store.writer().addPcdSubdomain(1, "/orvex/hopline/empty");
    store.writer().setPcdValue(1, "/orvex/hopline/full", "Path", "");
    ASSERT_EQ(pcdGetDomainDataSubdomains(session.handle(), 1, &list), ORVEX_MELQ_OK)
        << "an open session sees later changes";
    // Domain 3 has nothing, so it gets NO_MEMBERS.
    EXPECT_EQ(pcdGetDomainDataSubdomains(session.handle(), 3, &list), ORVEX_MELQ_ERROR_NO_MEMBERS);

    // A subdomain that exists without keys gives OK and a list whose first entry is null, while an
    // unknown subdomain gives NOT_FOUND.
    ASSERT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/orvex/hopline/empty", &list),
              ORVEX_MELQ_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/orvex/hopline/none", &list),
              ORVEX_MELQ_ERROR_NOT_FOUND);
    EXPECT_EQ(pcdGetDomainDataKeys(session.handle(), 2, "/orvex/hopline/empty", &list),
              ORVEX_MELQ_ERROR_NOT_FOUND)
        << "subdomains belong to their domain";

    const char* value = nullptr;
    ASSERT_EQ(pcdGetDomainData(session.handle(), 1, "/orvex/hopline/full", "Path", &value),
              ORVEX_MELQ_OK);
    EXPECT_STREQ(value, "") << "an empty value is a value";
    EXPECT_EQ(pcdGetDomainData(session.handle(), 1, "/orvex/hopline/full", "path", &value),
              ORVEX_MELQ_ERROR_NOT_FOUND)
        << "keys are case-sensitive";
    // A refused lookup sets the value to null.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(pcdGetDomainData(session.handle(), 1, "/orvex/hopline/none", "Path", &value),
              ORVEX_MELQ_ERROR_NOT_FOUND);

    // Writes through a session are refused as read-only, and after the refused remove the value is
    // still there.
    EXPECT_EQ(pcdSetDomainData(session.handle(), 1, "/x", "k", "v"), ORVEX_MELQ_ERROR_READ_ONLY);
    EXPECT_EQ(pcdRemoveDomainData(session.handle(), 1, "/orvex/hopline/full", "Path"),
              ORVEX_MELQ_ERROR_READ_ONLY);
    EXPECT_EQ(pcdGetDomainData(session.handle(), 1, "/orvex/hopline/full", "Path", &value),
              ORVEX_MELQ_OK);
}

TEST(SessionApi, MelqCollectionsAndPayloads) {
    TemporaryStore store;
    MelqSession session;
    const char** list = nullptr;
    EXPECT_EQ(melqGetCollectionPayloads(session.handle(), 4, kCollection, &list),
              ORVEX_MELQ_ERROR_NO_MEMBERS);
    EXPECT_EQ(melqGetPayloads(session.handle(), &list), ORVEX_MELQ_ERROR_NO_MEMBERS);

    // The member lines create payloads /orvex/hopline/b, a and c that have no payload line of
    // their own, and the value lines add two keys to b only.
    store.importText(std::string("melq-payload\t{keyless}\n") + "melq-member\t" + kCollection +
                     "\t/orvex/hopline/b\n" + "melq-member\t" + kCollection +
                     "\t/orvex/hopline/a\n" + "melq-member\tOther\t/orvex/hopline/c\n" +
                     "melq\t/orvex/hopline/b\tSpecifier\tb-1.0\n"
                     "melq\t/orvex/hopline/b\tPath\t/opt/b\n");
    ASSERT_EQ(melqGetCollectionPayloads(session.handle(), 4, kCollection, &list), ORVEX_MELQ_OK);
    // Members come back in the order they were added, b before a, and c belongs to another
    // collection.
    EXPECT_EQ(texts(list), (std::vector<std::string>{"/orvex/hopline/b", "/orvex/hopline/a"}));
    ASSERT_EQ(melqGetPayloads(session.handle(), &list), ORVEX_MELQ_OK);
    // Every payload is listed, in order of first appearance across payload and member lines.
    EXPECT_EQ(texts(list), (std::vector<std::string>{"{keyless}", "/orvex/hopline/b",
                                                     "/orvex/hopline/a", "/orvex/hopline/c"}));

    // The domain type of the payload calls does not split a payload's keys.
    for (int domainType : {0, 1}) {
        ASSERT_EQ(melqGetPayloadDataKeys(session.handle(), "/orvex/hopline/b", domainType, &list),
                  ORVEX_MELQ_OK);
        EXPECT_EQ(texts(list), (std::vector<std::string>{"Specifier", "Path"}));
    }
    // A payload without keys gives OK and an empty list; an unknown payload gives NOT_FOUND.
    ASSERT_EQ(melqGetPayloadDataKeys(session.handle(), "{keyless}", 1, &list), ORVEX_MELQ_OK);
    EXPECT_EQ(texts(list), std::vector<std::string>{});
    EXPECT_EQ(melqGetPayloadDataKeys(session.handle(), "{none}", 1, &list),
              ORVEX_MELQ_ERROR_NOT_FOUND);

    const char* value = nullptr;
    ASSERT_EQ(melqGetPayloadData(session.handle(), "/orvex/hopline/b", 0, "Path", &value),
              ORVEX_MELQ_OK);
    EXPECT_STREQ(value, "/opt/b");
    // Payload a exists but has no Path key.
    EXPECT_EQ(melqGetPayloadData(session.handle(), "/orvex/hopline/a", 0, "Path", &value),
              ORVEX_MELQ_ERROR_NOT_FOUND);
}

TEST(SessionApi, ReturnedTextsLiveUntilTheirSessionCloses) {
    TemporaryStore store;
    store.importFile(fixture::sampleFixturePath());
    // The first session is opened by hand so it can be closed in the middle of the test.
    void* first = nullptr;
    ASSERT_EQ(pcdOpenSessionNoCreate(&first, 1), ORVEX_MELQ_OK);
    PcdSession second;

    const char** subdomains = nullptr;
    const char* path = nullptr;
    ASSERT_EQ(pcdGetDomainDataSubdomains(first, 1, &subdomains), ORVEX_MELQ_OK);
    ASSERT_EQ(pcdGetDomainData(first, 1, "/orvex/hopline/kitro-7.0", "Path", &path), ORVEX_MELQ_OK);
    // Copies are taken now so later contents can be compared with what was first returned.
    const std::vector<std::string> subdomainCopy = texts(subdomains);
    const std::string pathCopy = path;

    // Many later calls on both sessions, and changes to the store, leave both untouched.
    for (int i = 0; i < 200; ++i) {
        const char** keys = nullptr;
        const char* value = nullptr;
        for (void* handle : {first, second.handle()}) {
            // The index cycles through the subdomains, passing the first list's own pointers as
            // arguments on both sessions.
            ASSERT_EQ(pcdGetDomainDataKeys(handle, 1, subdomains[i % subdomainCopy.size()], &keys),
                      ORVEX_MELQ_OK);
            // Only the repeated calls matter here; the result is not checked.
            pcdGetDomainData(handle, 1, subdomains[0], keys[0], &value);
        }
    }
    // The store change must not alter the path text returned earlier: it keeps the old value.
    store.writer().setPcdValue(1, "/orvex/hopline/kitro-7.0", "Path", "/elsewhere");
    EXPECT_EQ(texts(subdomains), subdomainCopy);
    EXPECT_EQ(path, pathCopy);

    // Closing one session leaves the other's results alone.
    const char* secondPath = nullptr;
    // Read after the change, so this session's text holds the new path.
    ASSERT_EQ(pcdGetDomainData(second.handle(), 1, "/orvex/hopline/kitro-7.0", "Path", &secondPath),
              ORVEX_MELQ_OK);
    EXPECT_EQ(pcdCloseSession(first), ORVEX_MELQ_OK);
    // Closing the first session must leave the second session's text readable and unchanged.
    EXPECT_STREQ(secondPath, "/elsewhere");
}

TEST(SessionApi, BadHandlesAndArgumentsAreErrorsNotCrashes) {
    TemporaryStore store;
    store.importFile(fixture::sampleFixturePath());
    void* closed = nullptr;
    ASSERT_EQ(pcdOpenSessionNoCreate(&closed, 1), ORVEX_MELQ_OK);
    ASSERT_EQ(pcdCloseSession(closed), ORVEX_MELQ_OK);
    MelqSession melq;
    PcdSession pcd;
    int onStack = 0;

    const char** list = nullptr;
    const char* value = nullptr;
    // The bad handles are null, a closed handle, a stack address, an all-ones pointer and a live
    // handle of the other kind; the test requires each to give ERROR_HANDLE without a crash.
    for (void* bad : {static_cast<void*>(nullptr), closed, static_cast<void*>(&onStack),
                      reinterpret_cast<void*>(~static_cast<uintptr_t>(0)), melq.handle()}) {
        EXPECT_EQ(pcdGetDomainDataSubdomains(bad, 1, &list), ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(pcdGetDomainDataKeys(bad, 1, "/orvex/hopline/kitro-7.0", &list),
                  ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(pcdGetDomainData(bad, 1, "/orvex/hopline/kitro-7.0", "Path", &value),
                  ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(pcdSetDomainData(bad, 1, "/a", "k", "v"), ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(pcdRemoveDomainData(bad, 1, "/a", "k"), ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(pcdCloseSession(bad), ORVEX_MELQ_ERROR_HANDLE);
    }
    // A live pcd handle is likewise refused by each melq call.
    for (void* bad : {static_cast<void*>(nullptr), closed, pcd.handle()}) {
        EXPECT_EQ(melqGetCollectionPayloads(bad, 4, kCollection, &list), ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(melqGetPayloadDataKeys(bad, "/orvex/hopline/kitro-7.0", 1, &list),
                  ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(melqGetPayloadData(bad, "/orvex/hopline/kitro-7.0", 0, "Path", &value),
                  ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(melqGetPayloads(bad, &list), ORVEX_MELQ_ERROR_HANDLE);
        EXPECT_EQ(melqCloseSession(bad), ORVEX_MELQ_ERROR_HANDLE);
    }
    // mdbCloseSession refuses the closed handle, while pdbCloseSession accepts a null handle and
    // returns OK.
    EXPECT_EQ(mdbCloseSession(closed), ORVEX_MELQ_ERROR_HANDLE);
    EXPECT_EQ(pdbCloseSession(nullptr), ORVEX_MELQ_OK);

    // Null out pointers and names.
    EXPECT_EQ(pcdOpenSessionNoCreate(nullptr, 1), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(melqOpenSession(nullptr), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(pcdGetDomainDataSubdomains(pcd.handle(), 1, nullptr), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(pcdGetDomainDataKeys(pcd.handle(), 1, nullptr, &list), ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(pcdGetDomainData(pcd.handle(), 1, "/orvex/hopline/kitro-7.0", nullptr, &value),
              ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(melqGetPayloadData(melq.handle(), nullptr, 0, "Path", &value),
              ORVEX_MELQ_ERROR_ARGUMENT);
    EXPECT_EQ(melqGetLastModTime(nullptr), ORVEX_MELQ_ERROR_ARGUMENT);

    // The sessions still work after all of that.
    EXPECT_EQ(pcdGetDomainDataSubdomains(pcd.handle(), 1, &list), ORVEX_MELQ_OK);
    EXPECT_EQ(melqGetPayloads(melq.handle(), &list), ORVEX_MELQ_OK);
}

TEST(SessionApi, CloseFunctionsForEitherKind) {
    TemporaryStore store;
    void* pcd = nullptr;
    void* melq = nullptr;
    ASSERT_EQ(pcdOpenSessionNoCreate(&pcd, 1), ORVEX_MELQ_OK);
    ASSERT_EQ(melqOpenSession(&melq), ORVEX_MELQ_OK);
    // The two kinds of session get distinct handles.
    EXPECT_NE(pcd, melq);
    // Either generic close function closes a session of either kind, after which the kind's own
    // close refuses the handle as already closed.
    EXPECT_EQ(mdbCloseSession(pcd), ORVEX_MELQ_OK);
    EXPECT_EQ(pdbCloseSession(melq), ORVEX_MELQ_OK);
    EXPECT_EQ(pcdCloseSession(pcd), ORVEX_MELQ_ERROR_HANDLE);
    EXPECT_EQ(melqCloseSession(melq), ORVEX_MELQ_ERROR_HANDLE);
}

TEST(SessionApi, ModificationTimeRisesOnEveryChange) {
    TemporaryStore store;
    uint32_t pcdTime = 0;
    uint32_t melqTime = 0;
    ASSERT_EQ(pcdGetLastModTime(&pcdTime), ORVEX_MELQ_OK);
    ASSERT_EQ(melqGetLastModTime(&melqTime), ORVEX_MELQ_OK);
    // A fresh store already has a nonzero time, and both kinds of session report the same one.
    EXPECT_NE(pcdTime, 0u);
    EXPECT_EQ(pcdTime, melqTime) << "one store, one time";

    auto& writer = store.writer();
    // The changes add, change and remove values, collection members, payload values and launch
    // paths; they run in order, so the value change and the removals find the records made before
    // them.
    const std::function<void()> changes[] = {
        [&] { writer.setPcdValue(1, "/a", "k", "v"); },
        [&] { writer.setPcdValue(1, "/a", "k", "v2"); },
        [&] { writer.addCollectionMember("C", "p"); },
        [&] { writer.setPayloadValue("p", "k", "v"); },
        [&] { writer.setLaunchPath("{P}", "/opt/p"); },
        [&] { writer.removePcdValue(1, "/a", "k"); },
        [&] { writer.removePayload("p"); },
    };
    uint32_t last = pcdTime;
    for (const auto& change : changes) {
        change();
        uint32_t now = 0;
        ASSERT_EQ(pcdGetLastModTime(&now), ORVEX_MELQ_OK);
        // Each change must raise the time strictly, even right after the previous change.
        EXPECT_GT(now, last);
        last = now;
    }
    // Removing what is not there changes nothing, and the time stays.
    EXPECT_FALSE(writer.removeLaunchPath("{absent}"));
    uint32_t after = 0;
    ASSERT_EQ(melqGetLastModTime(&after), ORVEX_MELQ_OK);
    EXPECT_EQ(after, last);
}

// Descriptors of this process that are open on `path`.
int descriptorsOn(const std::string& path) {
    // canonical resolves links, so it matches the targets read from /proc/self/fd; it throws if
    // the file is missing.
    const std::filesystem::path file = std::filesystem::canonical(path);
    int count = 0;
    std::error_code ignored;
    // Descriptors can close while the folder is listed, so errors go into error codes and an
    // unreadable entry simply fails to match instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == file)
            ++count;
    }
    return count;
}

// A program that opens both kinds of session and asks for a launch path and the store's time
// reads the store through one connection of its own.
TEST(SessionApi, OneProcessOpensTheStoreOnce) {
    TemporaryStore store;
    const std::string code = "{3F2A1C00-7A10-4E55-9D1B-000000000701}";
    store.writer().setLaunchPath(code, "/opt/orvex/Kitro.exe");
    // The fixture's writer may keep the file open, so the count is taken before the sessions and
    // compared as a difference.
    const int writers = descriptorsOn(store.path()); // the fixture's own
    {
        PcdSession pcd;
        MelqSession melq;
        char buffer[64] = {};
        uint32_t size = sizeof buffer;
        EXPECT_EQ(pdbGetAppLaunchPath(code.c_str(), buffer, &size), ORVEX_MELQ_OK);
        EXPECT_STREQ(buffer, "/opt/orvex/Kitro.exe");
        uint32_t modTime = 0;
        EXPECT_EQ(pcdGetLastModTime(&modTime), ORVEX_MELQ_OK);
        // Two sessions, a launch-path lookup and a time query together add exactly one descriptor
        // on the store file.
        EXPECT_EQ(descriptorsOn(store.path()), writers + 1);
    }
}

} // namespace
} // namespace orvex_melq::test

// Readers keep working while the admin tool writes: every call succeeds (no busy failures), and
// each import is seen whole or not at all.
#include "ProgramRun.h"
#include "SessionTestSupport.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvex_melq::test {
namespace {

// Fifteen imports of 40 keys each must leave 600 keys under /load once both sides are joined.
constexpr int kImports = 15;
constexpr int kKeysPerImport = 40;
constexpr int kReaderThreads = 3;
const char* const kEntry = "/orvex/hopline/kitro-7.0";

// One import: a batch of new keys under /load, and a new path for the entry.
std::string importText(int run) {
    // Run 2 adds key-2-0 through key-2-39, so no two imports share a key and each import adds
    // exactly 40 keys to /load.
    std::string text;
    for (int key = 0; key < kKeysPerImport; ++key)
        text += "pcd\t1\t/load\tkey-" + std::to_string(run) + "-" + std::to_string(key) + "\tv\n";
    // Each import also rewrites the entry's Path, so readers read a value while it is being
    // replaced.
    text += std::string("pcd\t1\t") + kEntry + "\tPath\t/opt/run-" + std::to_string(run) + "\n";
    return text;
}

// Reads through the shared session until the writer is done; returns a failure text or "".
std::string readWhileWriting(void* session, const std::atomic<bool>& writerDone) {
    uint32_t lastTime = 0;
    // Reads while the writer runs and for at least 20 rounds in all, so each reader makes some
    // calls even if the writer finishes first.
    for (int round = 0; !writerDone || round < 20; ++round) {
        const char** subdomains = nullptr;
        const char** keys = nullptr;
        const char* path = nullptr;
        uint32_t time = 0;
        if (pcdGetDomainDataSubdomains(session, 1, &subdomains) != ORVEX_MELQ_OK)
            return "subdomains refused";
        for (const char** subdomain = subdomains; *subdomain; ++subdomain)
            if (pcdGetDomainDataKeys(session, 1, *subdomain, &keys) != ORVEX_MELQ_OK)
                return std::string("keys refused for ") + *subdomain;
        // A count that is not a multiple of 40, such as 60, means an import was half visible;
        // NOT_FOUND is taken as /load not existing yet.
        const int loadRead = pcdGetDomainDataKeys(session, 1, "/load", &keys);
        if (loadRead == ORVEX_MELQ_OK && texts(keys).size() % kKeysPerImport != 0)
            return "an import was seen in part";
        if (loadRead != ORVEX_MELQ_OK && loadRead != ORVEX_MELQ_ERROR_NOT_FOUND)
            return "load keys refused";
        if (pcdGetDomainData(session, 1, kEntry, "Path", &path) != ORVEX_MELQ_OK)
            return "path refused";
        // The time may repeat between rounds but must never drop below the last one read.
        if (pcdGetLastModTime(&time) != ORVEX_MELQ_OK || time < lastTime)
            return "modification time refused or fell";
        lastTime = time;
    }
    return "";
}

TEST(ConcurrentAccess, ReadersRunWhileTheAdminToolWrites) {
    fixture::TemporaryStore store;
    store.importFile(fixture::sampleFixturePath());
    PcdSession session;
    std::atomic<bool> writerDone{false};

    std::vector<std::string> writerFailures;
    // The writer is the admin program, run as a separate process once per import and fed its batch
    // on standard input; the error text of each nonzero exit is kept.
    std::thread writer([&] {
        for (int run = 0; run < kImports; ++run) {
            const ProgramResult result =
                runProgram(builtProgram("orvex-melq-admin"), {"import", "-"}, importText(run));
            if (result.exitCode != 0)
                writerFailures.push_back(result.err);
        }
        writerDone = true;
    });
    // Each reader fills only its own slot, and all results are read after every thread is joined,
    // so no lock is needed; the readers share one session handle.
    std::vector<std::string> readerFailures(kReaderThreads);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaderThreads; ++i)
        readers.emplace_back(
            [&, i] { readerFailures[i] = readWhileWriting(session.handle(), writerDone); });
    writer.join();
    for (std::thread& reader : readers)
        reader.join();

    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // vector.
    EXPECT_TRUE(writerFailures.empty()) << writerFailures.front();
    for (const std::string& failure : readerFailures)
        EXPECT_EQ(failure, "");
    const char** keys = nullptr;
    ASSERT_EQ(pcdGetDomainDataKeys(session.handle(), 1, "/load", &keys), ORVEX_MELQ_OK);
    EXPECT_EQ(texts(keys).size(), static_cast<size_t>(kImports * kKeysPerImport));
}

} // namespace
} // namespace orvex_melq::test

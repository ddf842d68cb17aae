/*
 * Checks that a released MessageGlobals instance lives on while a caller still holds it, and that
 * releases racing with reads on other threads never expose a freed instance. The next access after
 * a release builds a fresh instance from the current settings.
 */
#include "Hopline/MessageGlobals.h"

#include "TestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace hoplinetest;
using VoObjects::HoplineData::MessageGlobals;

namespace {

using MessageGlobalsTest = MessagingTest;

} // namespace

TEST_F(MessageGlobalsTest, AHeldInstanceOutlivesItsRelease) {
    useSecurity(false, true);
    const auto held = MessageGlobals::instance();
    MessageGlobals::release();
    services_.authentication = true;
    // The changed services setting shows at once, because the globals are read anew after the
    // release.
    EXPECT_TRUE(MessageGlobals::authentication()) << "the next use reads the settings again";
    EXPECT_NE(held, MessageGlobals::instance());
    EXPECT_EQ(1, held.use_count()) << "only this test still holds the released instance";
}

// Readers on three threads while another releases the globals over and over: every read sees
// one whole instance, never a freed one (the sanitizer builds report any use after free).
TEST_F(MessageGlobalsTest, ReadsWhileReleasingNeverTouchAFreedInstance) {
    // Settings under which authentication reads false and digest reads true, which is what each
    // reader checks.
    useSecurity(false, true);
    std::atomic<bool> stop{false};
    std::atomic<int> wrongReads{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 3; ++reader) {
        readers.emplace_back([&, reader] {
            while (!stop) {
                const bool read =
                    reader == 0 ? !MessageGlobals::authentication() : MessageGlobals::digest();
                if (!read) {
                    ++wrongReads;
                }
                // The third reader also recreates the instance while the main thread keeps
                // releasing it.
                if (reader == 2) {
                    MessageGlobals::instance();
                }
            }
        });
    }
    for (int release = 0; release < 20000; ++release) {
        MessageGlobals::instance();
        MessageGlobals::release();
    }
    stop = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(0, wrongReads.load());
}

/*
 * Tests the library's entry points, each scenario in a forked child because set-up runs once per
 * process. The scenarios cover synchronous and asynchronous set-up with its recorded times, ending
 * and refusing a second start, and how many threads waiting on set-up share it. They also cover a
 * new context adopting endpoints and serial numbers, local delivery through `pump`, and the checks
 * `launch` makes before starting a target.
 */
#include "ContextTestSupport.h"

#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Context/HoplineSetup.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/HoplineThread.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace contexttest {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using namespace VoObjects;

// The set-up time as the pump thread's table holds it, read without waiting for set-up.
std::string setupTime() {
    // Reads the pump thread's own status table, not through `currentContext`, so reading it never
    // waits for set-up.
    HoplineThread* thread = VoObjects::currentThread();
    return thread != nullptr ? thread->getStatus("SETUPTIME").data() : "";
}

TEST(TokenizeTest, SplitsAtEverySeparatorWithoutEmptyTokens) {
    SoVector<SoString> tokens;
    // Spaces, "=", ";", ":" and both quote marks all separate tokens, and runs of them yield no
    // empty tokens. The return value is the vector's total count.
    EXPECT_EQ(Hopline::tokenize(SoString("  -instance=2;;'a b':\"c\"  "), tokens), 5);
    const char* expected[] = {"-instance", "2", "a", "b", "c"};
    for (int32_t i = 0; i < tokens.count(); ++i) {
        EXPECT_STREQ(tokens.Get(i)->data(), expected[i]);
    }
    // Still 5: the separators alone add nothing to the 5 tokens already held.
    EXPECT_EQ(Hopline::tokenize(SoString(" =;:'\""), tokens), 5); // appends nothing
    // The tokens are heap strings the caller owns, so each one removed is deleted.
    while (tokens.count() > 0) {
        delete tokens.removeAt(0);
    }
}

using ContextLibraryTest = LibraryTest;

TEST_F(ContextLibraryTest, SynchronousStartRunsOnceAndEndsEverything) {
    inChild([] {
        // "kitro" with no version resolves through the fixture to "kitro-7.0".
        ASSERT_TRUE(Hopline::init("kitro", true));
        // Before any caller has waited, the set-up time shows only the thread's time and that
        // set-up ran synchronously.
        EXPECT_THAT(setupTime(), MatchesRegex("thread=[0-9]+ms, \\(synchronous setup\\)"));
        EXPECT_FALSE(Hopline::init("kitro-7.0", true)); // a context exists
        EXPECT_STREQ(Hopline::getOwnSpecifier().data(), "kitro-7.0");
        // The fixture holds four targets; index 1 is "tavrel-10.0".
        EXPECT_EQ(Hopline::targetCount(), 4);
        EXPECT_STREQ(Hopline::targetSpecifier(1).data(), "tavrel-10.0");
        // The first caller that needs the context tells how long set-up had been finished.
        ASSERT_NE(Hopline::currentContext(), nullptr);
        // After the first `currentContext`, the record adds "left=", the time set-up had already
        // been finished.
        EXPECT_THAT(setupTime(), MatchesRegex("thread=[0-9]+ms, left=[0-9]+ms"));
        ASSERT_TRUE(waitForPumpThread());
        EXPECT_STREQ(Hopline::sendCommand("kitro-7.0", "STATUS", 2, nullptr).data(), "IDLE");

        EXPECT_TRUE(Hopline::terminate());
        // After `terminate` there is no context and no targets, and a command gets an empty
        // answer. A second `terminate` has nothing to end.
        EXPECT_EQ(Hopline::currentContext(), nullptr);
        EXPECT_EQ(Hopline::targetCount(), 0);
        EXPECT_STREQ(Hopline::sendCommand("kitro-7.0", nullptr, 2, nullptr).data(), "");
        EXPECT_FALSE(Hopline::terminate());
        // Set-up runs only once per process, so a new start fails even after `terminate`; this is
        // why each scenario needs its own child.
        EXPECT_FALSE(Hopline::init("kitro-7.0", true)); // set-up runs once per process
        EXPECT_EQ(Hopline::currentContext(), nullptr);
    });
}

TEST_F(ContextLibraryTest, OwnSpecifierWithoutVersionIsWorkedOutOnce) {
    // The entry is added before the fork, so the child's store sees it.
    store_->addApplicationEntry("plain2", {{"Specifier", "plain2"}, {"Path", "/opt/plain2"}});
    inChild([] {
        ASSERT_TRUE(Hopline::init("plain2", true));
        // Once the pump thread holds its endpoint, the own specifier comes from that name,
        // normalised; the normalising itself asks who the caller is.
        ASSERT_TRUE(waitForPumpThread());
        EXPECT_STREQ(Hopline::getOwnSpecifier().data(), "plain2");
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, ASecondInitNeverFreesTheSharedStreamUnderASender) {
    inChild([] {
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        ASSERT_TRUE(waitForPumpThread());
        std::atomic<bool> stop{false};
        std::atomic<int> asked{0};
        std::atomic<int> wrong{0};
        // Asks the own pump thread, through whichever shared stream is current.
        std::thread sender([&] {
            while (!stop) {
                const SoString answer = Hopline::sendCommand("kitro-7.0", "STATUS", 5, nullptr);
                wrong += answer == "IDLE" ? 0 : 1;
                ++asked;
            }
        });
        // Twenty refused starts, 25 ms apart, give about half a second of overlap with the sender.
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(Hopline::init("kitro-7.0", true));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        stop = true;
        sender.join();
        EXPECT_GT(asked.load(), 0);
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, SendCommandAsksAllRunningApps) {
    inChild([] {
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        ASSERT_TRUE(waitForPumpThread());
        // The answer is the last target's.
        const SoString last = Hopline::targetSpecifier(Hopline::targetCount() - 1);
        // The last target's answer must be a real one, or comparing the two answers would prove
        // nothing.
        const SoString expected = Hopline::sendCommand(last.data(), "STATUS", 2, nullptr);
        EXPECT_STRNE(expected.data(), "ISNOTINSTALLED");
        // "allRunningApps" asks every target, and its answer equals the last target's.
        EXPECT_STREQ(Hopline::sendCommand("allRunningApps", "STATUS", 2, nullptr).data(),
                     expected.data());
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, InvalidSpecifierMakesNoContext) {
    inChild([] {
        EXPECT_FALSE(Hopline::terminate());
        // An empty specifier is refused, leaving no context and an empty own specifier.
        EXPECT_FALSE(Hopline::init("", true));
        EXPECT_EQ(Hopline::currentContext(), nullptr);
        EXPECT_STREQ(Hopline::getOwnSpecifier().data(), "");
        EXPECT_FALSE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, AsynchronousStartIsAwaitedByTheFirstCaller) {
    inChild([] {
        // "ulmon" resolves to "ulmon-2.0". The `currentContext` call below waits until set-up has
        // finished.
        ASSERT_TRUE(Hopline::init("ulmon", false));
        HoplineContext* context = Hopline::currentContext();
        ASSERT_NE(context, nullptr);
        EXPECT_FALSE(Hopline::isSetupRunning());
        EXPECT_STREQ(Hopline::getOwnSpecifier().data(), "ulmon-2.0");
        // The time set-up had finished is reported as either "left" or "lost".
        EXPECT_THAT(setupTime(), MatchesRegex("thread=[0-9]+ms, (left|lost)=[0-9]+ms"));
        EXPECT_TRUE(Hopline::terminate());
    });
}

// Every thread that asks while set-up runs waits for it, and the set-up thread is joined and
// freed once, by one of them, whatever order they arrive in.
TEST_F(ContextLibraryTest, ManyThreadsAwaitAnAsynchronousStartTogether) {
    // Each of the 20 rounds runs in a new child, so every round starts a fresh set-up.
    constexpr int kRounds = 20;
    constexpr int kAskers = 8;
    for (int round = 0; round < kRounds; ++round) {
        inChild([&] {
            ASSERT_TRUE(Hopline::init("ulmon", false));
            std::atomic<int> arrived{0};
            std::atomic<int> withContext{0};
            std::vector<std::thread> askers;
            for (int i = 0; i < kAskers; ++i) {
                askers.emplace_back([&] {
                    ++arrived;
                    // A spin barrier: no asker calls `currentContext` until all 8 have started, so
                    // they arrive while set-up may still be running.
                    while (arrived.load() < kAskers) {
                        std::this_thread::yield();
                    }
                    if (Hopline::currentContext() != nullptr) {
                        ++withContext;
                    }
                });
            }
            for (std::thread& asker : askers) {
                asker.join();
            }
            // Every asker must get the context, whichever one joined and freed the set-up thread.
            EXPECT_EQ(withContext.load(), kAskers);
            EXPECT_FALSE(Hopline::isSetupRunning());
            EXPECT_TRUE(Hopline::terminate());
        });
    }
}

TEST_F(ContextLibraryTest, AsynchronousStartWithInvalidSpecifierLeavesNoContext) {
    inChild([] {
        // An asynchronous start reports success before set-up has checked the specifier. The
        // failure shows only afterwards, as no context and nothing to end.
        EXPECT_TRUE(Hopline::init("\x01", false));
        EXPECT_EQ(Hopline::currentContext(), nullptr);
        EXPECT_FALSE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, NewContextAdoptsEndpointsAndSerials) {
    inChild([] {
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        HoplineContext* first = Hopline::currentContext();
        Hopline::Endpoint* main = first->registerEndpoint("main");
        first->registerEndpoint("extra");
        // Five serial numbers are used up first, so the adopting context must carry on from the
        // same point, not restart.
        for (int i = 0; i < 5; ++i) {
            first->nextSerial();
        }
        const int32_t serial = first->peekSerial();

        // Making the new context current hands the old context's endpoints and serial numbers to
        // it.
        auto* second = new HoplineContext("ulmon-2.0");
        Hopline::setCurrentContext(second);
        EXPECT_EQ(Hopline::currentContext(), second);
        EXPECT_EQ(second->endpointCount(), 2);
        EXPECT_EQ(second->mainEndpoint(), main);
        EXPECT_EQ(Hopline::mainEndpoint(nullptr), main);
        EXPECT_EQ(second->nextSerial(), serial);
        // Adopted endpoints keep their registration order, so "extra" is at index 1.
        EXPECT_EQ(second->findEndpoint(SoString("kitro-7.0#extra")), second->endpointAt(1));
        // The adopted main endpoint names the application.
        EXPECT_STREQ(second->ownSpecifier().data(), "kitro-7.0");
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, PumpDeliversLocalMessagesToTheirHandlers) {
    inChild([] {
        // With no context, and then with no messages waiting, `pump` returns false.
        EXPECT_FALSE(Hopline::pump(3, nullptr)); // no context
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        HoplineContext* context = Hopline::currentContext();
        Hopline::Endpoint* main = context->registerEndpoint("main");
        EXPECT_FALSE(Hopline::pump(3, nullptr));

        Hopline::Message message;
        message.target.assign("kitro-7.0#main");
        message.type.assign("Quillo");
        message.body.assign("hello");
        ASSERT_TRUE(main->send(message, false, 0, nullptr));
        // One message is delivered, so the first pump returns true and the next finds nothing.
        EXPECT_TRUE(Hopline::pump(1, nullptr));
        EXPECT_FALSE(Hopline::pump(1, nullptr));
        EXPECT_STREQ(context->thread()->getStatus("STATUS").data(), "IDLE");
        EXPECT_TRUE(Hopline::terminate());
    });
}

TEST_F(ContextLibraryTest, LaunchRefusesBadTargetsAndKeepsParametersForTheStartedOne) {
    store_->addApplicationEntry("dravik-8.0", {{"Specifier", "dravik-8.0"}, {"Path", "/bin/true"}});
    store_->addApplicationEntry("morv-1.0",
                                {{"Specifier", "morv-1.0"}, {"Path", "/nonexistent/morv"}});
    inChild([] {
        ASSERT_TRUE(Hopline::init("kitro-7.0", true));
        HoplineContext* context = Hopline::currentContext();
        // Without a main endpoint every launch is refused, even for a target that is installed.
        EXPECT_FALSE(Hopline::launch("dravik-8.0", "", 0, nullptr)); // no main endpoint
        context->registerEndpoint("main");
        HoplineThread* thread = context->thread();

        // A specifier of 257 characters and parameters of 65537 characters are both refused.
        EXPECT_FALSE(Hopline::launch(std::string(257, 'a').c_str(), "", 0, nullptr));
        EXPECT_FALSE(Hopline::launch("dravik-8.0", std::string(65537, 'p').c_str(), 0, nullptr));
        EXPECT_FALSE(Hopline::launch("", "", 0, nullptr));
        EXPECT_FALSE(Hopline::launch("kitro-7.0#main", "", 0, nullptr)); // own endpoint
        EXPECT_FALSE(Hopline::launch("nosuch-1.0", "", 0, nullptr));     // no path

        // "dravik" resolves to "dravik-8.0". The parameters kept for it are prefixed with
        // "-specifier dravik-8.0 -nostartupscreen".
        EXPECT_TRUE(Hopline::launch("dravik", "-open file", 0, nullptr));
        EXPECT_STREQ(thread->getStatus("LAUNCHPARAMS:dravik-8.0").data(),
                     "-specifier dravik-8.0 -nostartupscreen -open file");

        // The entry's path does not exist, so the start fails and no parameters are kept under
        // "morv-1.0".
        EXPECT_FALSE(Hopline::launch("morv_3-1.0", "-x", 0, nullptr)); // cannot be started
        EXPECT_STREQ(thread->getStatus("LAUNCHPARAMS:morv-1.0").data(), "");

        SoString records;
        thread->diagnostics(records, "");
        // The kept parameters wait on a timer. It reads 299 or 300 seconds, depending on whether a
        // second has passed since the launch.
        EXPECT_THAT(records.data(), ContainsRegex("/thread/ping/LAUNCHPARAMS:dravik-8.0/timeout;0;"
                                                  "Timeout;in (299|300)secs at "));
        EXPECT_TRUE(Hopline::terminate());
    });
}

} // namespace
} // namespace contexttest

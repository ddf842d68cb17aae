/*
 * Exercises the object model: reference counts through Retain, Release and Ref, immortal literals,
 * autorelease pools and their draining order, per-thread records and pools, class names, default
 * descriptions and CachedCast. Judging by the expectations below, Tracked appends its id to a
 * vector when it is destroyed, so each vector shows which objects died and in what order. Tests
 * built on PoolTest run inside the fixture's pool. Tests on new threads push and pop their own
 * pools, or check what happens without one.
 */
#include "TestSupport.h"

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/CachedCast.h"
#include "nkfoundation/base/StaticInit.h"
#include "nkfoundation/base/ThreadRecord.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/impl/NKASCIIWrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

namespace nkfoundation {
namespace {

using base::AutoReleaseScope;
using base::NKMemory;
using testing::PoolTest;
using testing::Tracked;

TEST(ReferenceCount, ReleasingTheLastReferenceDestroysTheObject) {
    std::vector<int> destroyed;
    // A new object starts with one reference held by its creator. The second Release brings the
    // count to zero and destroys it.
    auto* object = new Tracked(1, &destroyed);
    EXPECT_EQ(object->ReferenceCount(), 1);
    Retain(object);
    EXPECT_EQ(object->ReferenceCount(), 2);
    Release(object);
    EXPECT_TRUE(destroyed.empty());
    Release(object);
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST(ReferenceCount, NullAndImmortalObjectsAreLeftAlone) {
    Release(nullptr);
    EXPECT_EQ(Retain(static_cast<INKType*>(nullptr)), nullptr);
    INKType* literal = data::MakeLiteral("immortal");
    // A literal's count is pinned at kImmortalCount. An unbalanced extra Release leaves it there
    // and does not destroy the literal.
    EXPECT_EQ(static_cast<uint32_t>(literal->ReferenceCount()), NKMemory::kImmortalCount);
    Retain(literal);
    Release(literal);
    Release(literal);
    EXPECT_EQ(static_cast<uint32_t>(literal->ReferenceCount()), NKMemory::kImmortalCount);
    EXPECT_TRUE(literal->IsImmortal());
}

TEST(ReferenceCount, RetainsAndReleasesFromManyThreadsBalance) {
    std::vector<int> destroyed;
    auto* object = new Tracked(7, &destroyed);
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread leaves the count as it found it. After 80000 retain and release pairs the
        // count is back at 1 only if no update was lost between threads.
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i) {
                Retain(object);
                Release(object);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(object->ReferenceCount(), 1);
    EXPECT_TRUE(destroyed.empty());
    Release(object);
    EXPECT_EQ(destroyed, std::vector<int>{7});
}

TEST(ReferenceCount, RefReleasesWhatItOwns) {
    std::vector<int> destroyed;
    {
        // Adopt takes over the initial reference without retaining. Copying into Ref<INKType>
        // retains, giving 2, and both Refs release at the end of the block.
        auto owned = Ref<Tracked>::Adopt(new Tracked(1, &destroyed));
        Ref<INKType> shared = owned;
        EXPECT_EQ(owned->ReferenceCount(), 2);
    }
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST_F(PoolTest, DrainReleasesTheNewestBlockFirstThenOlderBlocksInOrderAdded) {
    std::vector<int> destroyed;
    constexpr int kObjects = 130; // one full block of 127 and 3 in a second block
    {
        AutoReleaseScope inner;
        for (int i = 0; i < kObjects; ++i) {
            AutoRelease(new Tracked(i, &destroyed));
        }
        EXPECT_TRUE(destroyed.empty());
    }
    // The newest block, holding 127 to 129, is released first, then the full first block from 0 up
    // to 126.
    std::vector<int> expected = {127, 128, 129};
    for (int i = 0; i < 127; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(destroyed, expected);
}

// Autoreleases another object from its destructor, while the pool is draining.
class AutoreleasingOnDestruction : public INKType {
public:
    AutoreleasingOnDestruction(std::vector<int>* log) : log_(log) {}
    ~AutoreleasingOnDestruction() override {
        // This object is autoreleased while the pool drains and is destroyed inside this call, so
        // 2 is logged before this destructor pushes 1.
        AutoRelease(new Tracked(2, log_));
        log_->push_back(1);
    }

private:
    // The log is not owned, and the test's vector outlives the object.
    std::vector<int>* log_;
};

TEST_F(PoolTest, ObjectAutoreleasedDuringADrainIsReleasedAtOnce) {
    std::vector<int> destroyed;
    {
        AutoReleaseScope inner;
        AutoRelease(new AutoreleasingOnDestruction(&destroyed));
    }
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

TEST_F(PoolTest, PoppingAnOuterPoolDrainsTheInnerOnesFirst) {
    std::vector<int> destroyed;
    base::ThreadRecord* record = base::CurrentThreadRecord();
    // This is the fixture's pool, which must be current again after the pops.
    thread::TLS::Base* before = record->pool;
    INKAutoReleasePool* outer = base::PushAutoReleasePool();
    AutoRelease(new Tracked(1, &destroyed));
    base::PushAutoReleasePool();
    AutoRelease(new Tracked(2, &destroyed));
    base::PushAutoReleasePool();
    AutoRelease(new Tracked(3, &destroyed));
    // Popping the outer pool also pops the two pools pushed above it, newest first, and makes the
    // fixture's pool current again.
    outer->Pop();
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(record->pool, before);
}

TEST(Pools, PoppedBottomPoolIsReusedByTheNextPush) {
    std::thread worker([] {
        std::vector<int> destroyed;
        // On a fresh thread, the first push creates the bottom pool.
        INKAutoReleasePool* bottom = base::PushAutoReleasePool();
        AutoRelease(new Tracked(1, &destroyed));
        bottom->Pop();
        EXPECT_EQ(destroyed, std::vector<int>{1});
        // After its pop, the bottom pool object is handed back by the next push, while a push
        // above it creates a separate pool.
        EXPECT_EQ(base::PushAutoReleasePool(), bottom);
        INKAutoReleasePool* above = base::PushAutoReleasePool();
        EXPECT_NE(above, bottom);
        above->Pop();
        bottom->Pop();
        // Drops this worker's thread record before the thread ends.
        base::ReleaseThreadRecord();
    });
    worker.join();
}

TEST(Pools, AutoreleasingWithNoPoolLogsAndLeaks) {
    std::thread worker([] {
        std::vector<int> destroyed;
        auto* object = new Tracked(1, &destroyed);
        ::testing::internal::CaptureStderr();
        // This new thread has no pool. AutoRelease returns the object, logs its address and class
        // to stderr, and leaves its single reference in place.
        EXPECT_EQ(AutoRelease(object), object);
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("*** INKAutoReleasePool: Object 0x"), std::string::npos);
        EXPECT_NE(logged.find(" of class nkfoundation::testing::Tracked autoreleased with no pool "
                              "in place - just leaking\r\n"),
                  std::string::npos);
        EXPECT_EQ(object->ReferenceCount(), 1);
        Release(object); // the test owns the leaked reference
    });
    worker.join();
}

TEST(Pools, ThreadThatEndsDrainsAllItsPools) {
    std::vector<int> destroyed;
    // The worker pops neither pool. When the thread ends, both pools are drained newest first, so
    // 2 dies before 1.
    std::thread worker([&destroyed] {
        base::PushAutoReleasePool();
        AutoRelease(new Tracked(1, &destroyed));
        base::PushAutoReleasePool();
        AutoRelease(new Tracked(2, &destroyed));
    });
    worker.join();
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

TEST(ThreadRecords, OnlyTheMainThreadHasTheStaticRecord) {
    EXPECT_TRUE(base::IsMainThread());
    bool workerIsMain = true;
    std::thread worker([&workerIsMain] {
        workerIsMain = base::IsMainThread();
        // A new thread gets a record when it asks for one, and the record is released before the
        // thread ends.
        EXPECT_NE(base::CurrentThreadRecord(), nullptr);
        base::ReleaseThreadRecord();
    });
    worker.join();
    EXPECT_FALSE(workerIsMain);
}

TEST(ThreadRecords, ProgressLiteralsAreInternedAtStart) {
    ASSERT_NE(base::g_pTaskNameLiteral, nullptr);
    // Interning the same texts later returns the literals created at start.
    EXPECT_EQ(base::g_pTaskNameLiteral, data::MakeLiteral("taskname"));
    EXPECT_EQ(base::g_pProgressLiteral, data::MakeLiteral("progress"));
}

TEST_F(PoolTest, ClassNamesAreFullyQualifiedAndImmortal) {
    std::vector<int> destroyed;
    auto object = Ref<Tracked>::Adopt(new Tracked(1, &destroyed));
    data::INKString* name = ClassName(object.get());
    EXPECT_EQ(testing::Narrow(name), "nkfoundation::testing::Tracked");
    EXPECT_TRUE(name->IsImmortal());
    // Asking again returns the same name object.
    EXPECT_EQ(ClassName(object.get()), name);
    // A null object is named <nullptr>, and objects that are not INKType, such as library
    // exceptions, are named too.
    EXPECT_EQ(testing::Narrow(ClassName(static_cast<INKType*>(nullptr))), "<nullptr>");
    EXPECT_EQ(testing::Narrow(ClassName(std::runtime_error("x"))), "std::runtime_error");
}

TEST_F(PoolTest, DefaultDescriptionNamesClassAndAddress) {
    std::vector<int> destroyed;
    auto object = Ref<Tracked>::Adopt(new Tracked(1, &destroyed));
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(object.get()));
    // The default description is the class name and the %p address between angle brackets.
    EXPECT_EQ(testing::Narrow(data::FormatString("%@", object.get())),
              std::string("<nkfoundation::testing::Tracked ") + address + ">");
    EXPECT_TRUE(object->Equals(object.get()));
    EXPECT_FALSE(object->Equals(nullptr));
}

// Two interfaces below one class, so that the same object is named at different positions.
class Readable : public INKType {
public:
    virtual int Read() const { return 1; }
};
class Writable {
public:
    virtual ~Writable() = default;
    virtual int Write() const { return 2; }
};
// Writable comes first, so the Readable part of a ReadWrite lies at a different address from the
// object itself.
class ReadWrite final : public Writable, public Readable {};
class ReadOnly final : public Readable {};

// Asked again and again, and across objects of several classes, a cached cast answers as
// dynamic_cast does, also when the answer lies at another position in the object.
TEST(CachedCastTest, AnswersAsDynamicCastForEveryClassAndPosition) {
    const Ref<ReadWrite> both = Ref<ReadWrite>::Adopt(new ReadWrite);
    const Ref<ReadOnly> readOnly = Ref<ReadOnly>::Adopt(new ReadOnly);
    const Ref<INKType> plain = Ref<INKType>::Adopt(new INKType);
    INKType* objects[] = {both.get(), readOnly.get(), plain.get(), nullptr};
    // The same casts are repeated over several rounds, so answers after the first must still match
    // dynamic_cast. A null object gives null.
    for (int round = 0; round < 3; ++round) {
        for (INKType* object : objects) {
            EXPECT_EQ(base::CachedCast<Readable>(object), dynamic_cast<Readable*>(object));
            EXPECT_EQ(base::CachedCast<const Writable>(static_cast<const INKType*>(object)),
                      dynamic_cast<const Writable*>(object));
            EXPECT_EQ(base::CachedCast<ReadWrite>(object), dynamic_cast<ReadWrite*>(object));
        }
        Writable* writable = both.get();
        // This is a cross-cast from the Writable base to the sibling Readable base.
        EXPECT_EQ(base::CachedCast<Readable>(writable), static_cast<Readable*>(both.get()));
    }
    // The returned pointers work through the right interface: Read answers 1 and Write answers 2.
    EXPECT_EQ(base::CachedCast<Readable>(both.get())->Read(), 1);
    EXPECT_EQ(base::CachedCast<Writable>(static_cast<INKType*>(both.get()))->Write(), 2);
}

} // namespace
} // namespace nkfoundation

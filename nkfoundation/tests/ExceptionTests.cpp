/*
 * Tests the exception layer: the raisers and check helpers with their messages, CastTo, copying of
 * exceptions, system errors built from errno values, logging of an exception, the allocators and
 * temporary memory, and FatalError. MessageOf turns each expected raise into a string, so a wrong
 * class or a missing raise shows up as a readable mismatch in EXPECT_EQ.
 */
#include "TestSupport.h"

#include "nkfoundation/base/Allocator.h"
#include "nkfoundation/base/Checks.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Fatal.h"
#include "nkfoundation/data/MutableString.h"
#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/system/PosixError.h"
#include "nkfoundation/util/BackTrace.h"
#include "nkfoundation/util/Log.h"
#include "nkfoundation/win32/LocalAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace nkfoundation {
namespace {

using testing::Narrow;
using testing::PoolTest;

// Runs a call that must raise an exception of class E and answers its message.
template <class E>
std::string MessageOf(const std::function<void()>& call) {
    // Only INKException classes are caught; any other exception leaves MessageOf and fails the
    // test through gtest.
    try {
        call();
    } catch (const E& exception) {
        return exception.Message() != nullptr ? Narrow(exception.Message()) : "<no message>";
    } catch (const base::INKException& other) {
        return std::string("wrong class ") + Narrow(ClassName(other));
    }
    return "<nothing raised>";
}

TEST_F(PoolTest, RaisersBuildTheirMessages) {
    using namespace base;
    EXPECT_EQ(MessageOf<NKException>([] { RaiseException("code %d", 5); }), "code 5");
    EXPECT_EQ(MessageOf<NKAbort>([] { RaiseAbort("stop %s", "now"); }), "stop now");
    EXPECT_EQ(MessageOf<NKIllegalArgument>([] { RaiseIllegalArgument("length < 0"); }),
              "length < 0");
    EXPECT_EQ(MessageOf<NKIllegalState>([] { RaiseIllegalState("Iterator at end"); }),
              "Iterator at end");
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { RaiseOutOfRange("%d", 3); }), "3");
    EXPECT_EQ(MessageOf<NKUnsupportedOperation>([] { RaiseUnsupportedOperation("no"); }), "no");
    EXPECT_EQ(MessageOf<NKNullPtr>([] { RaiseNullPtr(); }), "");
    EXPECT_EQ(MessageOf<NKOutOfMemory>([] { RaiseOutOfMemory(); }), "Out of memory");
    // The bracket holds the start 2 and the end 2 + 3 = 5, and two spaces come before it.
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { RaiseIndexOutOfBounds(7, 2, 3); }),
              "Index out of bounds 7  [2:5]");
    EXPECT_EQ(MessageOf<NKBadCast>(
                  [] { RaiseBadCast(data::MakeLiteral("x"), typeid(data::MutableString)); }),
              "Cannot cast <nkfoundation::impl::NKLiteral> to "
              "<nkfoundation::data::MutableString>");
    EXPECT_EQ(MessageOf<io::NKEndOfFile>([] { throw io::NKEndOfFile(); }), "<End Of File>");
}

TEST_F(PoolTest, ChecksRaiseWithTheirReports) {
    using namespace base;
    EXPECT_NO_THROW(CheckIndex(0, 1));
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { CheckIndex(1, 1); }), "Index out of bounds 1  [0:1]");
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { CheckIndex(-1, 4); }), "Index out of bounds -1  [0:4]");
    EXPECT_NO_THROW(CheckRange(8, 0, 8));
    // The reported index is the sum of the first two arguments, 5 + 10 = 15, checked against the
    // bound 8.
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { CheckRange(5, 10, 8); }),
              "Index out of bounds 15  [0:8]");
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { CheckRange(9, 0, 8); }), "Index out of bounds 9  [0:8]");
    // A negative second argument raises even though the sum, 2 + -1 = 1, lies inside [0:8].
    EXPECT_EQ(MessageOf<NKOutOfRange>([] { CheckRange(2, -1, 8); }),
              "Index out of bounds 1  [0:8]");
    EXPECT_EQ(MessageOf<NKIllegalArgument>([] { CheckBuffer(-1, "x"); }), "length < 0");
    EXPECT_EQ(MessageOf<NKNullPtr>([] { CheckBuffer(1, nullptr); }), "");
    // A zero length allows a null buffer.
    EXPECT_NO_THROW(CheckBuffer(0, nullptr));
    EXPECT_EQ(MessageOf<NKIllegalArgument>([] { CheckSize(-1); }), "size < 0");
    EXPECT_EQ(MessageOf<NKNullPtr>([] { CheckNotNull(nullptr); }), "");
}

TEST_F(PoolTest, CastToPassesNullAndRaisesForOtherClasses) {
    INKType* literal = data::MakeLiteral("cast");
    EXPECT_EQ(base::CastTo<data::INKString>(literal), literal);
    // A null pointer passes through CastTo without raising.
    EXPECT_EQ(base::CastTo<data::INKString>(static_cast<INKType*>(nullptr)), nullptr);
    EXPECT_EQ(MessageOf<base::NKBadCast>([literal] { base::CastTo<base::INKAllocator>(literal); }),
              "Cannot cast <nkfoundation::impl::NKLiteral> to <nkfoundation::base::INKAllocator>");
}

TEST_F(PoolTest, CopiesShareTheTraceAndKeepTheMessage) {
    auto mutableMessage = data::CreateMutableString(0);
    mutableMessage->AppendFormat("changing");
    // The exception keeps its own copy of the message, so clearing the mutable string afterwards
    // leaves "changing".
    base::NKIllegalState original(mutableMessage.get());
    mutableMessage->Clear();
    EXPECT_EQ(Narrow(original.Message()), "changing");
    ASSERT_NE(original.Trace(), nullptr);
    EXPECT_GT(original.Trace()->FrameCount(), 0);
    base::NKIllegalState copy(original);
    // A copy shares the same trace object and message pointer rather than recording a new trace.
    EXPECT_EQ(copy.Trace(), original.Trace());
    EXPECT_EQ(copy.Message(), original.Message());
    base::NKException empty(nullptr);
    EXPECT_EQ(empty.Message(), nullptr);
}

TEST_F(PoolTest, SystemErrorsCarryCategoryAndCode) {
    try {
        // errno 2 becomes NKFileNotFound with category "Posix" and the errno value as its code,
        // and the message gains " <code: text>" with the C runtime's text.
        system::RaisePosixError(2, "open('%s') failed", "x");
        FAIL();
    } catch (const io::NKFileNotFound& error) {
        EXPECT_STREQ(error.Category(), "Posix");
        EXPECT_EQ(error.Code(), 2);
        EXPECT_EQ(Narrow(error.Message()), "open('x') failed <2: No such file or directory>");
    }
    // errno 0 has no special class and no text, so it raises NKSysError and shows "N/A".
    EXPECT_EQ(MessageOf<system::NKSysError>([] { system::RaisePosixError(0, "zero"); }),
              "zero <0: N/A>");
    EXPECT_EQ(MessageOf<system::NKAccessDenied>([] { system::RaisePosixError(13, "a"); }),
              "a <13: Permission denied>");
    EXPECT_EQ(MessageOf<io::NKFileExists>([] { system::RaisePosixError(17, "b"); }),
              "b <17: File exists>");
    EXPECT_EQ(MessageOf<io::NKDiskFull>([] { system::RaisePosixError(28, "c"); }),
              "c <28: No space left on device>");
}

TEST_F(PoolTest, LogWritesClassMessageAndTrace) {
    base::NKIllegalArgument exception(data::MakeLiteral("bad value"));
    ::testing::internal::CaptureStderr();
    exception.Log(util::kLogError);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // Behind the time stamp "yyyy-mm-dd hh:mm:ss:mmm" (23 characters).
    EXPECT_EQ(logged.find(" : ERROR nkfoundation::base::NKIllegalArgument: bad value\r\n"
                          "Trace:    1 0x"),
              23u)
        << logged;
}

TEST_F(PoolTest, MallocAndLocalAllocatorZeroFill) {
    base::Malloc* heap = base::MallocAllocator();
    // The Malloc allocator hands back zero-filled memory, so the last byte reads 0.
    auto* bytes = static_cast<unsigned char*>(heap->Allocate(64));
    EXPECT_EQ(bytes[63], 0);
    bytes = static_cast<unsigned char*>(heap->Reallocate(bytes, 128));
    // Reallocating to size 0 answers null.
    EXPECT_EQ(heap->Reallocate(bytes, 0), nullptr);

    win32::LocalAllocator* local = win32::LocalAllocatorInstance();
    auto* block = static_cast<unsigned char*>(local->Allocate(16));
    std::memset(block, 0xAB, 16);
    // Growing keeps the old bytes and zero-fills the new part: byte 15 keeps 0xAB while bytes 16
    // and 4095 read 0.
    block = static_cast<unsigned char*>(local->Reallocate(block, 4096));
    EXPECT_EQ(block[15], 0xAB);
    EXPECT_EQ(block[16], 0);
    EXPECT_EQ(block[4095], 0);
    local->Free(block);
}

TEST_F(PoolTest, VirtualMemoryBlocksAreWholePagesAndCannotGrow) {
    base::WinVMAlloc* vm = base::WinVMAllocator();
    // Even a request for 0 bytes gives a writable block aligned to 4096 bytes.
    auto* block = static_cast<char*>(vm->Allocate(0));
    block[0] = 1;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
    EXPECT_EQ(MessageOf<base::NKUnsupportedOperation>([&] { vm->Reallocate(block, 10); }),
              "nkfoundation::base::WinVMAlloc::Reallocate");
    vm->Free(block);
    // Free accepts null.
    vm->Free(nullptr);
}

TEST(TemporaryMemory, LivesUntilThePoolDrains) {
    // A null allocator is rejected before any pool is checked.
    EXPECT_THROW(base::AllocateTemporary(8, nullptr), base::NKNullPtr);
    base::AutoReleaseScope scope;
    // The block belongs to the scope's pool and stays usable until the scope ends.
    auto* block = static_cast<char*>(base::AllocateTemporary(32, base::MallocAllocator()));
    std::memset(block, 'x', 32); // the sanitizer build checks the block is alive and whole
}

TEST(FatalErrorDeathTest, LinesNameWhereAndWhat) {
    // FatalError ends the process; the death test matches its stderr text.
    EXPECT_DEATH(base::FatalError("somewhere"), "Fatal error in somewhere");
    // A std::exception adds a line with its type name, " - " and what().
    EXPECT_DEATH(base::FatalError("here", std::runtime_error("broken")),
                 "Fatal error in here\r\nstd::runtime_error - broken");
    // An INKException adds its class, its message and a trace.
    EXPECT_DEATH(base::FatalError("there", base::NKIllegalState(data::MakeLiteral("odd"))),
                 "Fatal error in there\r\nnkfoundation::base::NKIllegalState: odd\r\nTrace: ");
}

} // namespace
} // namespace nkfoundation

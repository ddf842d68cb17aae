/*
 * Tests the pipe server and client that PipeFixture sets up in a private folder, and StdStream
 * over a POSIX pipe. Each pipe test calls Connect before Accept on the same thread, so connecting
 * must complete without an Accept already waiting. The served end comes back only as a plain
 * channel.
 */
#include "PipeFixture.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/io/StdStream.h"
#include "nkfoundation/system/SysError.h"

#include <chrono>
#include <thread>

namespace nkfoundation::testing {
namespace {

TEST_F(PipeTest, ConnectedEndsExchangeBytesAndSeeTheEnd) {
    auto client = Connect();
    io::INKChannel* served = server_->Accept();
    EXPECT_EQ(client->Write("ping", 4), 4);
    char buffer[8] = {};
    EXPECT_EQ(served->Read(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_TRUE(Narrow(client->Name()) == "com.orvex.test.pipe");
    EXPECT_GT(client->InBufferSize(), 0);
    client->Close();
    // Once the client has closed, a read on the served end answers 0 rather than raising, while a
    // write to the departed peer raises NKSysError.
    EXPECT_EQ(served->Read(buffer, sizeof buffer), 0) << "a client that left is the end";
    EXPECT_THROW(served->Write("x", 1), system::NKSysError);
}

TEST_F(PipeTest, ASecondServerForTheNameFails) {
    try {
        io::CreatePipeServer(name_, folder_, OwnUser());
        FAIL() << "no exception";
    } catch (const system::NKSysError& error) {
        // rfind from position 0 matches only at the start, so the message may carry more text
        // after the quoted call.
        EXPECT_EQ(
            Narrow(error.Message()).rfind("CreateNamedPipeW('com.orvex.test.pipe') failed", 0), 0u);
    }
}

TEST_F(PipeTest, ClosingTheServerEndsAWaitingAccept) {
    // The closer wakes after 50 ms, by which time the main thread is blocked in Accept; closing
    // must release that wait with NKIllegalState.
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server_->Close();
    });
    try {
        server_->Accept();
        ADD_FAILURE() << "no exception";
    } catch (const base::NKIllegalState& error) {
        EXPECT_EQ(Narrow(error.Message()), "INKPipeServer already closed");
    }
    closer.join();
    EXPECT_FALSE(server_->IsOpen());
    EXPECT_THROW(server_->Accept(), base::NKIllegalState);
}

TEST_F(PipeTest, AReadOnASilentPeerTimesOutAndClosesThePipe) {
    auto client = Connect();
    io::INKChannel* served = server_->Accept();
    auto* pipe = dynamic_cast<io::WinNamedPipe*>(served);
    ASSERT_NE(pipe, nullptr);
    EXPECT_THROW(pipe->SetTimeout(-1), base::NKIllegalArgument);
    // The client never writes, so the one-byte read waits the 0.1 s and raises NKTimeOut; the
    // handle of -1 afterwards shows that the time-out also closed the pipe.
    pipe->SetTimeout(0.1);
    EXPECT_EQ(pipe->Timeout(), 0.1);
    char byte;
    try {
        pipe->Read(&byte, 1);
        ADD_FAILURE() << "no exception";
    } catch (const io::NKTimeOut& error) {
        EXPECT_EQ(Narrow(error.Message()), "Pipe operation timed out");
    }
    EXPECT_EQ(pipe->Handle(), -1);
}

} // namespace
} // namespace nkfoundation::testing

namespace nkfoundation::testing {
namespace {

TEST(StdStreamTest, TransfersOverItsDescriptorAndStopsOnceClosed) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    auto writer = Ref<io::StdStream>::Adopt(new io::StdStream(ends[1]));
    auto reader = Ref<io::StdStream>::Adopt(new io::StdStream(ends[0]));
    EXPECT_EQ(writer->Write("line\n", 5), 5);
    char buffer[8] = {};
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "line\n");
    writer->Close();
    // With the writing end closed, the reader sees the end of the stream as a 0, not an error.
    EXPECT_EQ(reader->Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(writer->Write("x", 1), 0) << "a closed stream transfers nothing";
    reader->Close();
    EXPECT_EQ(io::StandardError()->Handle(), 2);
}

} // namespace
} // namespace nkfoundation::testing

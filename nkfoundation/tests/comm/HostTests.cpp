/*
 * Drives NCHost over pipe connections. TestDelegate picks its behaviour from the request name:
 * echoing, throwing, reporting progress, aborting or throwing with a reason. HostTest puts a host
 * on the fixture's server, and each test connects clients to check replies and error maps,
 * progress throttling, connections ended by malformed requests, and the errors passed to OnError.
 * Other tests check that error text is cut at 1024 characters plus "...", that line feeds in
 * logged requests are escaped, that the host answers another protocol's tag, and that ServeAll
 * waits for every channel.
 */
#include "PipeFixture.h"
#include "nkfoundation/base/Exceptions.h"
#include "nkfoundation/base/Raise.h"
#include "nkfoundation/data/List.h"
#include "nkfoundation/data/Map.h"
#include "nkfoundation/data/Numbers.h"
#include "nkfoundation/data/Scalars.h"
#include "nkfoundation/io/BufferedStreams.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/ncomm/Handshake.h"
#include "nkfoundation/ncomm/NCClient.h"
#include "nkfoundation/ncomm/NCHost.h"
#include "nkfoundation/util/INKEncoding.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nkfoundation::testing {
namespace {

using ncomm::INCHost;

// Answers a few requests that show each way a handler can end.
class TestDelegate final : public INCHost::IDelegate {
public:
    void HandleRequest(INCHost::IRequest* request) override {
        // The count is atomic because the host runs handlers while the test thread reads it.
        ++calls;
        const std::string name = Narrow(request->Name());
        data::INKMutableMap* result = request->Result();
        if (name == "echo") {
            result->Put(data::MakeLiteral("args"), request->Args());
        } else if (name == "fail") {
            // The partial entry does not survive the throw. The error reply holds only errReason
            // and errWhy.
            result->Put(data::MakeLiteral("partial"), data::True());
            base::RaiseIllegalArgument("abc");
        } else if (name == "progress") {
            auto* task = data::MakeLiteral("copying");
            request->SetProgress(task, 0);
            request->SetProgress(task, 0.5); // within 0.2 s of the first: not sent
            // Sleeping past 0.2 s lets the final progress value of 1 be sent.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            request->SetProgress(task, 1);
        } else if (name == "badProgress") {
            // 1.01 is out of range, so SetProgress raises and the call ends in an error reply.
            request->SetProgress(data::MakeLiteral("x"), 1.01);
        } else if (name == "abort") {
            base::RaiseAbort("stop");
        } else if (name == "reason") {
            // The reason object, 42, becomes the reply's errReason in place of an exception class
            // name.
            throw ncomm::NCException(data::MakeLiteral("why"), data::MakeInt(42));
        }
    }

    void OnError(const base::INKException& exception) override {
        // The mutex is there because errors are recorded by the host while Errors is read from the
        // test thread.
        const std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(Narrow(exception.Message()));
    }
    std::vector<std::string> Errors() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    std::atomic<int> calls{0};

private:
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

class HostTest : public PipeTest {
protected:
    void SetUp() override {
        // The base SetUp must run first, because the host is given server_, which that setup
        // provides.
        PipeTest::SetUp();
        delegate_ = Ref<TestDelegate>::Adopt(new TestDelegate());
        host_ = ncomm::CreateHost(delegate_.get());
        host_->HandleServer(server_.get());
    }
    void TearDown() override {
        // Closing the client side lets the host's worker see the end of the stream before WaitAll
        // waits for it.
        if (channel_) {
            channel_->Close();
        }
        PipeTest::TearDown();
        host_->WaitAll();
    }

    Ref<ncomm::NCClient> Client() {
        // The channel is stored so that ConnectionEnded and TearDown can reach it.
        channel_ = Connect();
        return ncomm::ConnectClient(channel_.get());
    }

    static data::INKMap* Args() {
        return data::MakeMapOf(data::MakeLiteral("srcPath"), data::MakeLiteral("/tmp/a b"));
    }

    // Whether the host ended the connection: the next read finds the end of the stream.
    bool ConnectionEnded() {
        char byte;
        // A read of zero bytes means the host closed its end. The read blocks until the host
        // writes or closes.
        return channel_->Read(&byte, 1) == 0;
    }

    Ref<TestDelegate> delegate_;
    Ref<ncomm::NCHost> host_;
    Ref<io::WinNamedPipe> channel_;
};

TEST_F(HostTest, PingIsAnsweredWithoutTheDelegate) {
    auto client = Client();
    const ncomm::NCReply reply = client->Call(data::MakeLiteral("NCOMM_PING"), Args());
    EXPECT_EQ(reply.status, 0);
    // Ping gets an empty result and status 0 without reaching HandleRequest.
    EXPECT_EQ(reply.result->Count(), 0);
    EXPECT_EQ(delegate_->calls, 0);
}

TEST_F(HostTest, RequestsOfOneConnectionAreAnsweredInOrder) {
    auto client = Client();
    for (int i = 0; i < 3; ++i) {
        const ncomm::NCReply reply = client->Call(data::MakeLiteral("echo"), Args());
        EXPECT_EQ(reply.status, 0);
        EXPECT_TRUE(reply.result->Get(data::MakeLiteral("args"))->Equals(Args()));
    }
    // After EndTransmission the host closes the connection, and once WaitAll returns no worker
    // remains.
    client->EndTransmission();
    EXPECT_TRUE(ConnectionEnded());
    host_->WaitAll();
    EXPECT_EQ(host_->ActiveWorkers(), 0);
}

TEST_F(HostTest, AHandlerExceptionBecomesAnErrorReplyAndTheConnectionGoesOn) {
    auto client = Client();
    const ncomm::NCReply reply = client->Call(data::MakeLiteral("fail"), Args());
    // Status 1 marks an error reply. errReason names the exception's class and errWhy carries its
    // message.
    EXPECT_EQ(reply.status, 1);
    EXPECT_TRUE(reply.result->Equals(data::MakeMapOf(
        data::MakeLiteral("errReason"), data::MakeLiteral("nkfoundation::base::NKIllegalArgument"),
        data::MakeLiteral("errWhy"), data::MakeLiteral("abc"))));

    const ncomm::NCReply withReason = client->Call(data::MakeLiteral("reason"), Args());
    EXPECT_EQ(withReason.status, 1);
    EXPECT_TRUE(withReason.result->Get(data::MakeLiteral("errReason"))->Equals(data::MakeInt(42)));

    const ncomm::NCReply bad = client->Call(data::MakeLiteral("badProgress"), Args());
    EXPECT_TRUE(bad.result->Get(data::MakeLiteral("errWhy"))
                    ->Equals(data::MakeLiteral("NComm: Bad progress value: 1.010000")));

    // After three error replies the same connection still answers normally.
    EXPECT_EQ(client->Call(data::MakeLiteral("echo"), Args()).status, 0);
}

TEST_F(HostTest, ProgressMessagesAreThrottled) {
    auto client = Client();
    std::vector<double> seen;
    const ncomm::NCReply reply = client->Call(data::MakeLiteral("progress"), Args(),
                                              [&](data::INKString* task, double progress) {
                                                  EXPECT_EQ(Narrow(task), "copying");
                                                  seen.push_back(progress);
                                              });
    EXPECT_EQ(reply.status, 0);
    // The 0.5 update is dropped because it falls within 0.2 s of the 0 update.
    EXPECT_EQ(seen, (std::vector<double>{0, 1}));
}

TEST_F(HostTest, MalformedRequestsAndAbortsEndTheConnectionWithoutAReply) {
    INKType* one[] = {data::MakeLiteral("echo")};
    INKType* numberName[] = {data::MakeInt(1), Args()};
    // The malformed cases are a list with only a name, a list whose name is a number, and a bare
    // number. Each one ends its connection.
    INKType* const cases[] = {data::MakeList(1, one), data::MakeList(2, numberName),
                              data::MakeInt(7)};
    for (INKType* request : cases) {
        auto client = Client();
        client->SendRaw(request);
        EXPECT_TRUE(ConnectionEnded());
    }
    auto client = Client();
    INKType* abort[] = {data::MakeLiteral("abort"), Args()};
    client->SendRaw(data::MakeList(2, abort));
    EXPECT_TRUE(ConnectionEnded());

    const std::vector<std::string> errors = delegate_->Errors();
    // There are four errors: the three malformed requests and the abort. The third describes the
    // bare value 7.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[2], "NKNative bad request: 7");
    EXPECT_EQ(errors[3], "stop");
}

TEST_F(HostTest, ABadRequestIsDescribedInItsErrorUpToOneKibibyte) {
    // 100000 integers give a description far longer than 1024 characters. The error keeps the
    // prefix, the first 1024 characters and "...".
    std::vector<INKType*> items(100000, data::MakeInt(12345));
    auto client = Client();
    client->SendRaw(data::MakeList(static_cast<int32_t>(items.size()), items.data()));
    EXPECT_TRUE(ConnectionEnded());
    const std::vector<std::string> errors = delegate_->Errors();
    ASSERT_EQ(errors.size(), 1u);
    const std::string prefix = "NKNative bad request: <";
    EXPECT_EQ(errors[0].compare(0, prefix.size(), prefix), 0) << errors[0];
    EXPECT_EQ(errors[0].size(), std::string("NKNative bad request: ").size() + 1024 + 3);
    EXPECT_EQ(errors[0].substr(errors[0].size() - 3), "...");
}

TEST_F(HostTest, ABadHandshakeIsDescribedInItsErrorUpToOneKibibyte) {
    channel_ = Connect();
    // The tag exchange comes first. After reading the host's handshake, the test sends a 1 MiB
    // string as its own handshake, which the host rejects.
    const Ref<io::Serializer> serializer = ncomm::ExchangeStreamTag(channel_.get(), channel_.get());
    serializer->Read(); // the host's handshake
    const std::string huge(1 << 20, 'A');
    serializer->Write(AutoRelease(data::CreateStringFromEncoded(
        reinterpret_cast<const uint8_t*>(huge.data()), static_cast<int32_t>(huge.size()),
        util::UTF8Encoding())));
    serializer->Flush();
    EXPECT_TRUE(ConnectionEnded());
    host_->WaitAll();
    const std::vector<std::string> errors = delegate_->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Bad handshake: " + huge.substr(0, 1024) + "...");
}

// Answers nothing and keeps the library's own error handling, which logs to standard error.
class LoggingDelegate final : public INCHost::IDelegate {
public:
    // No OnError override is given, so errors go to the default handling, which writes to standard
    // error.
    void HandleRequest(INCHost::IRequest*) override {}
};

// Standard error goes to a private file while the object lives.
class CapturedStandardError {
public:
    // dup keeps the original standard error so that dup2 can later restore it.
    CapturedStandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~CapturedStandardError() {
        Restore();
        std::fclose(file_);
    }
    // Puts standard error back and answers what was written meanwhile.
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(file_);
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            text += static_cast<char>(c);
        }
        return text;
    }

private:
    void Restore() {
        // Setting saved_ to -1 lets Text and the destructor both call Restore while the restore
        // happens only once.
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

TEST_F(PipeTest, ALineFeedInABadRequestCannotForgeALogLine) {
    auto delegate = Ref<LoggingDelegate>::Adopt(new LoggingDelegate());
    auto host = ncomm::CreateHost(delegate.get());
    host->HandleServer(server_.get());
    const std::string forged = "2026-01-01 00:00:00:000 : INFO  forged";
    CapturedStandardError standardError;
    {
        auto channel = Connect();
        auto client = ncomm::ConnectClient(channel.get());
        // The request string embeds a line feed and a carriage return ahead of text shaped like a
        // log line. The host rejects it as a bad request and logs it.
        const std::string text = "path\n" + forged + "\r";
        client->SendRaw(AutoRelease(data::CreateStringFromEncoded(
            reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
            util::UTF8Encoding())));
        char byte;
        EXPECT_EQ(channel->Read(&byte, 1), 0); // the bad request ended the connection
    }
    const std::string text = standardError.Text();
    // The server is closed and the host waited for only after standard error has been captured and
    // restored.
    server_->Close();
    host->WaitAll();
    const std::size_t request = text.find("NKNative bad request: ");
    ASSERT_NE(request, std::string::npos) << text;
    const std::string line = text.substr(request, text.find('\n', request) - request);
    // The logged line must contain the escaped "\\n" and "\\r", and the forged text must never
    // begin a line of its own.
    EXPECT_NE(line.find("path\\n" + forged + "\\r"), std::string::npos) << line;
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
}

TEST_F(HostTest, APeerOfAnotherProtocolGetsTheTagAndNothingMore) {
    channel_ = Connect();
    // This tag differs from the host's only in its last byte. The host answers with its own tag
    // and then ends the connection.
    const uint8_t tag[8] = {'N', 'K', 'N', 'C', 0, 0, 1, 0x2D};
    channel_->Write(tag, sizeof tag);
    uint8_t answer[8];
    io::ReadFully(channel_.get(), answer, sizeof answer);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 8),
              (std::vector<uint8_t>{'N', 'K', 'N', 'C', 0, 0, 1, 0x2C}));
    EXPECT_TRUE(ConnectionEnded());
}

TEST_F(HostTest, ServeAllServesEveryChannelAndWaitsForAll) {
    // This second host is separate from the fixture's host and shares only its delegate.
    auto host = ncomm::CreateHost(delegate_.get());
    std::vector<Ref<io::WinNamedPipe>> clients;
    std::vector<INKType*> served;
    auto other = Ref<io::WinPipeServer>(
        io::CreatePipeServer(data::MakeLiteral("other"), folder_, OwnUser()));
    for (int i = 0; i < 3; ++i) {
        clients.push_back(io::ConnectPipe(data::MakeLiteral("other"), folder_, OwnUser()));
        // Each ConnectPipe is paired with an Accept, which gives three served channels.
        served.push_back(other->Accept());
    }
    // The client calls run on their own thread with their own pool, because ServeAll blocks the
    // test thread until every channel has ended.
    std::thread talker([&] {
        base::AutoReleaseScope pool;
        for (auto& channel : clients) {
            auto client = ncomm::ConnectClient(channel.get());
            client->Call(data::MakeLiteral("echo"), Args());
            client->EndTransmission();
        }
    });
    // By the time ServeAll returns, no worker is active and each of the three echo calls has
    // reached the delegate.
    host->ServeAll(data::MakeList(3, served.data()));
    EXPECT_EQ(host->ActiveWorkers(), 0);
    EXPECT_EQ(delegate_->calls, 3);
    talker.join();
    other->Close();
}

} // namespace
} // namespace nkfoundation::testing

#include "EndpointTestSupport.h"

#include "Endpoint/DropCount.h"
#include "Hopline/MessageGlobals.h"
#include "VoObjects/HoplineServices.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

namespace endpointtest {

SoString FakeDirectory::targetSpecifier(int32_t index) {
    // A negative or too-large index gives an empty string instead of reaching into installed.
    if (index < 0 || index >= targetCount()) {
        return SoString();
    }
    return SoString(installed[static_cast<size_t>(index)].c_str());
}

SoString FakeDirectory::targetPath(const SoString& specifier) {
    for (const std::string& target : installed) {
        if (specifier == target.c_str()) {
            // For example, specifier "demo" maps to "/opt/demo/app"; an unknown specifier gives an
            // empty string.
            return SoString(("/opt/" + target + "/app").c_str());
        }
    }
    return SoString();
}

FakeContext::FakeContext(const char* ownSpecifier) : own_(ownSpecifier) {}

FakeContext::~FakeContext() {
    // The thread is deleted only when stop() returns true, and this happens before the endpoints
    // are deleted.
    if (thread_ != nullptr && thread_->stop()) {
        delete thread_;
    }
    for (Endpoint* endpoint : endpoints_) {
        delete endpoint;
    }
}

Endpoint* FakeContext::addEndpoint(const char* suffix) {
    const std::string name = own_ + "#" + suffix;
    // The context owns each endpoint, and the first one added is what mainEndpoint() returns; own
    // "app" with suffix "main" gives "app#main".
    endpoints_.push_back(new Endpoint(this, name.c_str()));
    return endpoints_.back();
}

bool FakeContext::startThread() {
    thread_ = new HoplineThread(this, own_.c_str());
    thread_->start();
    // Polls up to 500 times at 10 ms, about five seconds, and takes a non-empty thread name as the
    // sign of a start.
    for (int i = 0; i < 500 && thread_->threadName().isEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !thread_->threadName().isEmpty();
}

int32_t FakeContext::nextSerial() {
    VoObjects::ObjectLock guard(*this);
    // Post-increment under the lock, so the first call returns 1000 and the next 1001, even when
    // calls come from different threads.
    return serial_++;
}

int32_t FakeContext::endpointCount() {
    VoObjects::ObjectLock guard(*this);
    return static_cast<int32_t>(endpoints_.size());
}

Endpoint* FakeContext::endpointAt(int32_t index) {
    VoObjects::ObjectLock guard(*this);
    // endpointCount() takes the same lock again while this one is held.
    return index >= 0 && index < endpointCount() ? endpoints_[static_cast<size_t>(index)] : nullptr;
}

Endpoint* FakeContext::mainEndpoint() {
    return endpointAt(0);
}

bool FakeContext::launch(const SoString& target, const SoString& parameters) {
    // Nothing is launched: the call is recorded as "target|parameters", and launchResult decides
    // the outcome.
    launches.push_back(std::string(target.data()) + "|" + parameters.data());
    return launchResult;
}

bool FakeContext::pump(int32_t flags) {
    bool worked = false;
    // The count is re-read on every pass, and each endpoint is drained incoming first, then
    // outgoing, until its pump call reports no more work.
    for (int32_t i = 0; i < endpointCount(); ++i) {
        Endpoint* endpoint = endpointAt(i);
        while ((flags & VoObjects::Hopline::kPumpIncoming) != 0 &&
               endpoint->pumpEndpoint(-1, true)) {
            worked = true;
        }
        while ((flags & VoObjects::Hopline::kPumpOutgoing) != 0 && endpoint->pumpOutgoing()) {
            worked = true;
        }
    }
    return worked;
}

SoString FakeContext::infoRecords(const SoString& sections) {
    SoString records("records of ");
    records.append(sections);
    return records;
}

int32_t RecordingHandler::handle(int32_t kind, Message& message, SoString* reply) {
    // With type "ping", kind 1, serial 7, body "hi" and Error-Code "E2", the entry reads
    // "ping|1|7|hi|code=E2"; it is logged before any throw, so a raising call still appears and
    // leaves reply untouched.
    std::string entry = type_ + "|" + std::to_string(kind) + "|" + std::to_string(message.serial) +
                        "|" + message.body.data();
    const SoString code = message.header("Error-Code");
    if (!code.isEmpty()) {
        entry += std::string("|code=") + code.data();
    }
    log_->push_back(entry);
    if (raise) {
        throw std::runtime_error("handler failed");
    }
    if (reply != nullptr) {
        reply->assign(answer.c_str());
    }
    return result;
}

StandardErrorCapture::StandardErrorCapture(std::string path) : path_(std::move(path)) {
    // Flushing first keeps earlier buffered output on the old stream; the saved duplicate lets the
    // destructor restore it.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(file, 0) << path_;
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StandardErrorCapture::~StandardErrorCapture() {
    // The flush puts buffered text into the file before stderr points back at the saved
    // descriptor.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
}

std::vector<std::string> StandardErrorCapture::linesWith(const std::string& text) const {
    std::vector<std::string> lines;
    // The file is reread on every call, so it reflects all output up to now; an empty text matches
    // every line.
    std::ifstream file(path_);
    for (std::string line; std::getline(file, line);) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

void EndpointTest::SetUp() {
    PrivateUserTest::SetUp();
    VoObjects::Hopline::plugServices(&directory_);
    // Releasing the message globals makes each test start without state left by an earlier one.
    VoObjects::HoplineData::MessageGlobals::release();
}

void EndpointTest::TearDown() {
    // The steps undo SetUp in reverse, and the base teardown runs last.
    VoObjects::Hopline::setCurrentEndpointContext(nullptr);
    VoObjects::HoplineData::MessageGlobals::release();
    VoObjects::Hopline::plugServices(nullptr);
    VoObjects::Hopline::DropCount::setWindow(VoObjects::Hopline::DropCount::kDefaultWindow);
    Endpoint::setPutBackLimit(Endpoint::kDefaultPutBackLimit);
    PrivateUserTest::TearDown();
}

std::string forgedText(const Message& message) {
    SoString text;
    EXPECT_TRUE(message.toText(text));
    std::string forged(text.data());
    const std::string digestLine = "@HL>MD5:";
    EXPECT_EQ(0u, forged.find(digestLine));
    // The digest must start the text; flipping its first character to '0' or '1' always changes
    // it, because '0' becomes '1' and any other character becomes '0'.
    char& digit = forged[digestLine.size()];
    digit = digit == '0' ? '1' : '0';
    return forged;
}

bool pumpUntil(FakeContext& context, const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        // done is checked after each pump, for up to 500 rounds of 10 ms.
        context.pump(VoObjects::Hopline::kPumpIncoming | VoObjects::Hopline::kPumpOutgoing);
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<transporttest::Peer>
startColourPeer(const char* specifier, const char* colour,
                const std::function<void(FakeContext&)>& prepare) {
    // The pointers are captured by value, so the caller's strings must stay valid while the peer
    // runs; with colour "red", K2 answers "red-2".
    auto peer = std::make_unique<transporttest::Peer>([=](transporttest::Peer& self) {
        FakeContext context(specifier);
        context.addEndpoint("main");
        VoObjects::Hopline::setCurrentEndpointContext(&context);
        if (!context.startThread()) {
            // If the thread fails to start, the peer returns 2 without calling ready().
            return 2;
        }
        context.thread()->setStatus("COLOUR", colour);
        for (const char digit : {'0', '1', '2', '3'}) {
            const std::string key = std::string("K") + digit;
            const std::string value = std::string(colour) + "-" + digit;
            context.thread()->setStatus(key.c_str(), value.c_str());
        }
        if (prepare) {
            prepare(context);
        }
        self.ready();
        while (!self.finishRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        VoObjects::Hopline::setCurrentEndpointContext(nullptr);
        return 0;
    });
    // A failed wait is recorded, but the peer is still returned.
    EXPECT_TRUE(peer->waitReady());
    return peer;
}

Message takeRequest(VoObjects::Hopline::InterAppStream& endpoint) {
    Message request;
    // On timeout or a failed receive, a default-constructed Message is returned.
    if (endpoint.waitForData(std::chrono::seconds(5)) && endpoint.receive()) {
        request.parse(endpoint.takeReceived().data());
    }
    return request;
}

void answerFrom(VoObjects::Hopline::InterAppStream& endpoint, const Message& request,
                const char* answer) {
    Message reply;
    reply.sender = endpoint.name();
    // The reply goes back to the request's sender, and the ASSERTs return early from this function
    // when they fail.
    reply.target = request.sender;
    reply.type.assign("ping");
    reply.setHeader("ECHO_REQUEST", answer);
    SoString text;
    ASSERT_TRUE(reply.toText(text));
    ASSERT_TRUE(endpoint.send(reply.target, text));
}

} // namespace endpointtest

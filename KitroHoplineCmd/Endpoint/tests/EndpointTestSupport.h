// Stand-ins for the endpoint tests: a messaging context that holds endpoints and a pump thread,
// a directory behind the services seam, and a handler that records what it is given.
#pragma once

#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/EndpointServices.h"
#include "Endpoint/HoplineThread.h"
#include "TransportTestSupport.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace endpointtest {

using VoObjects::HoplineThread;
using VoObjects::SoString;
using VoObjects::Hopline::Endpoint;
using VoObjects::Hopline::Message;
using VoObjects::Hopline::MsgHandler;

// The installed targets: specifiers with their paths.
class FakeDirectory : public VoObjects::Hopline::EndpointServices {
public:
    std::vector<std::string> installed;

    int32_t targetCount() override { return static_cast<int32_t>(installed.size()); }
    SoString targetSpecifier(int32_t index) override;
    SoString targetPath(const SoString& specifier) override;
};

// A context of one application: its endpoints (owned; the first is the main one), an optional
// pump thread, serial numbers from 1000, and launches that only record their targets.
class FakeContext : public VoObjects::Hopline::EndpointContext {
public:
    explicit FakeContext(const char* ownSpecifier);
    ~FakeContext() override;

    // Adds an endpoint named own specifier + "#" + suffix.
    Endpoint* addEndpoint(const char* suffix);
    // Builds and starts the pump thread; true once its command endpoint is open.
    bool startThread();

    int32_t nextSerial() override;
    int32_t endpointCount() override;
    Endpoint* endpointAt(int32_t index) override;
    Endpoint* mainEndpoint() override;
    HoplineThread* thread() override { return thread_; }
    SoString ownSpecifier() override { return SoString(own_.c_str()); }
    bool isSetupRunning() override { return false; }
    bool launch(const SoString& target, const SoString& parameters) override;
    bool pump(int32_t flags) override;
    SoString prettyDiagnostics() override { return SoString("pretty diagnostics"); }
    SoString infoRecords(const SoString& sections) override;

    bool launchResult = true;
    std::vector<std::string> launches; // "target|parameters"

private:
    std::string own_;
    std::vector<Endpoint*> endpoints_;
    HoplineThread* thread_ = nullptr;
    int32_t serial_ = 1000;
};

// Records every call; answers with `answer` and returns `result`, or throws when `raise` is set.
class RecordingHandler : public MsgHandler {
public:
    RecordingHandler(const char* type, int32_t serial, std::vector<std::string>* log)
        : type_(type), serial_(serial), log_(log) {}
    int32_t handle(int32_t kind, Message& message, SoString* reply) override;
    SoString type() const override { return SoString(type_.c_str()); }
    int32_t serial() const override { return serial_; }

    std::string answer;
    int32_t result = 0;
    bool raise = false;

private:
    std::string type_;
    int32_t serial_;
    std::vector<std::string>* log_; // "type|kind|serial|body" and "|code=" + any Error-Code
};

// While it lives, what the process writes to its standard error stream goes to the file at
// `path` instead.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(std::string path);
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // The lines written so far that contain `text`, in order.
    std::vector<std::string> linesWith(const std::string& text) const;

private:
    std::string path_;
    int saved_ = -1;
};

// Private folders, the fake directory plugged into the seam, and the current context cleared;
// afterwards drop lines keep their usual window again, and the outgoing queue its usual
// put-back limit.
class EndpointTest : public transporttest::PrivateUserTest {
protected:
    void SetUp() override;
    void TearDown() override;

    FakeDirectory directory_;
};

// The signed wire text of `message` with its digest changed: the first digit of the
// "@HL>MD5" line's value is replaced.
std::string forgedText(const Message& message);

// Another application whose pump thread serves its command endpoint until the test ends it;
// its "COLOUR" is `colour`, and "K0" to "K3" answer the colour, "-" and their digit. `prepare`,
// when given, adds to its context before it serves.
std::unique_ptr<transporttest::Peer>
startColourPeer(const char* specifier, const char* colour,
                const std::function<void(FakeContext&)>& prepare = nullptr);

// The request `endpoint` has received, waiting at most five seconds for it.
Message takeRequest(VoObjects::Hopline::InterAppStream& endpoint);

// Answers `request` from `endpoint` with `answer`, as a pump thread would.
void answerFrom(VoObjects::Hopline::InterAppStream& endpoint, const Message& request,
                const char* answer);

// Pumps the context until `done` holds or about five seconds passed.
bool pumpUntil(FakeContext& context, const std::function<bool()>& done);

} // namespace endpointtest

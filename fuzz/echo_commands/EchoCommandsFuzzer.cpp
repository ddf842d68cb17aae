// Feeds received mailslot blocks to the pump thread's command handling the way its loop does:
// message after message, each handed to the main handler, whose answer would be the reply.
#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/HoplineThread.h"
#include "Endpoint/ThreadHandlers.h"
#include "Hopline/Message.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using VoObjects::HoplineThread;
using VoObjects::SoString;
using VoObjects::Hopline::Endpoint;
using VoObjects::Hopline::Message;

// A context with one main endpoint that holds no mailslot, so nothing leaves the process.
class OfflineContext : public VoObjects::Hopline::EndpointContext {
public:
    OfflineContext() : main_(this, ""), thread_(this, "kitro-7.0") {}

    int32_t nextSerial() override { return ++serial_; }
    int32_t endpointCount() override { return 1; }
    Endpoint* endpointAt(int32_t index) override { return index == 0 ? &main_ : nullptr; }
    Endpoint* mainEndpoint() override { return &main_; }
    HoplineThread* thread() override { return &thread_; }
    SoString ownSpecifier() override { return SoString("kitro-7.0"); }
    bool isSetupRunning() override { return false; }
    bool launch(const SoString&, const SoString&) override { return false; }
    bool pump(int32_t) override { return false; }
    SoString prettyDiagnostics() override { return SoString("diagnostics"); }
    SoString infoRecords(const SoString& sections) override { return sections; }

private:
    Endpoint main_;
    HoplineThread thread_;
    int32_t serial_ = 0;
};

OfflineContext& context() {
    // The digest check reads the user's digest id; point the store where nothing can exist.
    static const bool isolated = ::setenv("XDG_CONFIG_HOME", "/dev/null/fuzz", 1) == 0;
    (void)isolated;
    static OfflineContext instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HoplineThread& thread = *context().thread();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* position = text.c_str();
    while (*position != '\0') {
        Message message;
        const char* next = message.parse(position);
        if (next <= position) {
            std::abort(); // the loop relies on every parse moving on
        }
        position = next;
        SoString reply;
        if (thread.handlerFor("MAIN")->handle(VoObjects::Hopline::kRequestMessage, message,
                                              &reply) != 0) {
            std::abort(); // the command handlers always report success
        }
    }
    return 0;
}

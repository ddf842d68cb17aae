// The process's messaging context: it owns the pump thread and the registered endpoints, hands
// out message serial numbers, and describes itself in diagnostics records.
#pragma once

#include "Endpoint/EndpointContext.h"
#include "VoObjects/SoVector.h"

#include <cstdint>

namespace VoObjects {

namespace Hopline {
class HoplineConnector;
}

// Every operation takes the context's lock only for its own short read. The pump thread is
// built and started once the context is complete, and stopped (without the context's lock)
// before anything else goes.
class HoplineContext : public Hopline::EndpointContext {
public:
    // Starts the pump thread of `ownSpecifier`; serials go on from the process's last one.
    explicit HoplineContext(const char* ownSpecifier);
    // Stops the pump thread (the object stays when it would not end) and deletes the endpoints
    // it still owns; the context is no longer current afterwards.
    ~HoplineContext() override;

    int32_t nextSerial() override;
    int32_t endpointCount() override;
    Hopline::Endpoint* endpointAt(int32_t index) override;
    Hopline::Endpoint* mainEndpoint() override;
    HoplineThread* thread() override;
    // The main endpoint's name without suffix; else the pump thread's endpoint name,
    // normalised, without suffix (the specifier the context was built for until the thread has
    // opened its endpoint); else empty.
    SoString ownSpecifier() override;
    bool isSetupRunning() override;
    bool launch(const SoString& target, const SoString& parameters) override;
    bool pump(int32_t flags) override;
    SoString prettyDiagnostics() override;
    SoString infoRecords(const SoString& sections) override;

    // The process's application directory, or null.
    Hopline::HoplineConnector* connector();
    bool isLogging();
    // The next serial number that will be handed out, without taking it.
    int32_t peekSerial();

    // Registers a new endpoint named own specifier + "#" + `suffix` (the first one becomes the
    // main endpoint) and returns it; the context owns it. Endpoints follow the current
    // context, so they keep working after another context adopts them.
    Hopline::Endpoint* registerEndpoint(const char* suffix);
    // Takes over `other`'s endpoints and main endpoint, and the larger next serial; `other`
    // no longer owns them.
    void adopt(HoplineContext& other);

    // Appends the context's records under `path` + "/context".
    void diagnostics(SoString& out, const char* path);

private:
    HoplineThread* thread_ = nullptr;
    int32_t nextSerial_;
    SoVector<Hopline::Endpoint> endpoints_;
    Hopline::Endpoint* main_ = nullptr;
    bool logging_ = false;
    SoString builtFor_;
};

} // namespace VoObjects

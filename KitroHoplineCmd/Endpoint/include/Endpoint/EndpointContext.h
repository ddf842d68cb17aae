// What messaging endpoints and the pump thread need of the messaging context they live in: its
// endpoints, serial numbers, own specifier, pump thread, and the library's pump and launch.
#pragma once

#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"

#include <cstdint>

namespace VoObjects {
class HoplineThread;
}

namespace VoObjects::Hopline {

class Endpoint;

// The context owns its endpoints and its pump thread. Every operation takes the context's lock
// only for its own short read. The pump thread calls these operations from its first pass on,
// so the context starts it only once it is fully built, and stops it (without holding its own
// lock) before it goes. The seam's transport and context answers come from EndpointServices.
class EndpointContext : public SoLockable {
public:
    // A fresh message serial number; counts up by one per call.
    virtual int32_t nextSerial() = 0;
    virtual int32_t endpointCount() = 0;
    // The endpoint at `index`, or null out of range.
    virtual Endpoint* endpointAt(int32_t index) = 0;
    // The first endpoint whose name equals `name`, or null.
    virtual Endpoint* findEndpoint(const SoString& name);
    virtual Endpoint* mainEndpoint() = 0;
    virtual HoplineThread* thread() = 0;
    // The own application's specifier, without endpoint suffix.
    virtual SoString ownSpecifier() = 0;
    // True while an asynchronous set-up is still building the library.
    virtual bool isSetupRunning() = 0;
    // Starts `target` with launch parameters unless it runs; true when it runs afterwards.
    virtual bool launch(const SoString& target, const SoString& parameters) = 0;
    // Drives the endpoints once: bit 1 handles incoming messages, bit 2 writes outgoing ones;
    // true when anything was done.
    virtual bool pump(int32_t flags) = 0;
    // The pretty diagnostics text of the whole library.
    virtual SoString prettyDiagnostics() = 0;
    // The diagnostics records of the sections named in the comma-separated `sections`.
    virtual SoString infoRecords(const SoString& sections) = 0;
};

// Bits of `EndpointContext::pump`.
inline constexpr int32_t kPumpIncoming = 1;
inline constexpr int32_t kPumpOutgoing = 2;

// The process's current context, or null. The context's owner sets it and clears it again
// before the context goes.
EndpointContext* currentEndpointContext();
void setCurrentEndpointContext(EndpointContext* context);

} // namespace VoObjects::Hopline

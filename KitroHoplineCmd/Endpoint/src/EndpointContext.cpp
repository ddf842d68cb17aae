/*
 * Finds an endpoint of a context by name under the context's lock, and keeps one process-wide
 * current context in an atomic, stored with release order and loaded with acquire order.
 */
#include "Endpoint/EndpointContext.h"

#include "Endpoint/Endpoint.h"

#include <atomic>

namespace VoObjects::Hopline {

namespace {

std::atomic<EndpointContext*> current{nullptr};

} // namespace

Endpoint* EndpointContext::findEndpoint(const SoString& name) {
    ObjectLock guard(*this);
    for (int32_t i = 0; i < endpointCount(); ++i) {
        Endpoint* endpoint = endpointAt(i);
        // Empty slots are skipped, and the first endpoint with that name wins.
        if (endpoint != nullptr && endpoint->name() == name) {
            return endpoint;
        }
    }
    return nullptr;
}

EndpointContext* currentEndpointContext() {
    return current.load(std::memory_order_acquire);
}

void setCurrentEndpointContext(EndpointContext* context) {
    current.store(context, std::memory_order_release);
}

} // namespace VoObjects::Hopline

// The services seam as the running messaging library answers it: the directory questions from
// the process's directory, the transport and context questions from the shared stream and the
// current context.
#pragma once

#include "Directory/ConnectorServices.h"
#include "Endpoint/EndpointServices.h"

namespace VoObjects::Hopline {

class ContextServices : public ConnectorServices<EndpointServices> {
public:
    // From the current context's "INFO" records.
    SoString localInfo(const SoString& sections) override;
};

// The instance that the library plugs in while it runs; it lives until the process ends.
ContextServices& contextServices();

} // namespace VoObjects::Hopline

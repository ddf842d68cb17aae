// The services seam with the running probe built on messages: implementations of the directory,
// context and transport derive from it and supply the stream primitives it uses.
#pragma once

#include "VoObjects/HoplineServices.h"

namespace VoObjects::Hopline {

class MessagingServices : public Services {
public:
    // Writes one message of type `word` with serial `serial` from `caller` to the endpoint
    // `target` through the shared stream; true when the whole text was written. The sender
    // name is `caller` + "#" + word, or, while that name is held, one of up to ten variants
    // with a random instance number.
    bool probe(const SoString& caller, int32_t serial, const SoString& target,
               const char* word) override;
};

} // namespace VoObjects::Hopline

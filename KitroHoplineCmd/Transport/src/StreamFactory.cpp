/*
 * Opens a stream under the given name. When that name is held and names no instance, it tries
 * instances 1 to 8 in order and uses the first free one. The caller owns the open stream it gets
 * back, or gets null.
 */
#include "Transport/InterAppStream.h"

#include "VoObjects/Specifier.h"

namespace VoObjects::Hopline {

namespace {

// Instances tried after the plain name: at most nine streams per user and endpoint name.
constexpr int kLastInstance = 8;

InterAppStream* openedOrNull(InterAppStream* stream) {
    if (stream->isOpen()) {
        return stream;
    }
    delete stream;
    return nullptr;
}

} // namespace

InterAppStream* createStream(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    if (InterAppStream* stream = openedOrNull(new InterAppStream(name, false))) {
        return stream;
    }
    Specifier specifier(name, false);
    // A name that already names an instance is not swapped for another, so asking for kitro_3
    // never yields kitro_4.
    if (!specifier.instance().isEmpty()) {
        return nullptr;
    }
    for (int i = 1; i <= kLastInstance; ++i) {
        SoString instance;
        instance.appendUnsigned(static_cast<uint32_t>(i));
        specifier.setInstance(instance.data());
        if (InterAppStream* stream = openedOrNull(new InterAppStream(specifier.data(), false))) {
            return stream;
        }
    }
    return nullptr;
}

} // namespace VoObjects::Hopline

// Feeds received message texts to the parser the way the pump reads a mailslot block: message
// after message until the text ends, writing each one back out.
#include "Hopline/Message.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void keepAwayFromTheUsersStore() {
    // The digest check reads the user's digest id; point the store where nothing can exist.
    static const bool done = ::setenv("XDG_CONFIG_HOME", "/dev/null/fuzz", 1) == 0;
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    keepAwayFromTheUsersStore();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* position = text.c_str();
    const char* end = position + std::char_traits<char>::length(position);
    VoObjects::Hopline::Message message;
    while (*position != '\0') {
        const char* next = message.parse(position);
        if (next <= position || next > end) {
            std::abort(); // the parser must advance and never pass the end
        }
        position = next;
        VoObjects::SoString written;
        if (message.toText(written)) {
            VoObjects::Hopline::Message again;
            again.parse(written.data());
            if (again.body != message.body) {
                std::abort(); // a written body reads back the same
            }
        }
        VoObjects::SoString records;
        message.diagnostics(records, "/fuzz");
    }
    return 0;
}

// Sends the input as mailslot datagrams (cut at each record separator byte) to a stream's own
// mailslot, reads them back one block per receive and parses the taken text message after message
// the way an endpoint's pump does. Every block must arrive whole and in order, bytes after a zero
// byte included; the parser must advance on each message and stop at the text's first zero byte.
#include "../support/FuzzSupport.h"

#include "Hopline/Message.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/HoplineIds.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using VoObjects::SoString;
using VoObjects::Hopline::InterAppStream;

constexpr char kDatagramSeparator = '\x1e';
constexpr size_t kMostDatagrams = 8;

// The mailslot folder, the user id and the digest id live in a private folder for the whole run.
InterAppStream& receivingStream() {
    static fuzz_support::ScratchFolder folder("mailslot-datagrams-fuzz");
    static InterAppStream* stream = [] {
        const std::string runtime = folder.path().string() + "/runtime";
        if (::mkdir(runtime.c_str(), S_IRWXU) != 0 ||
            ::setenv("HOME", folder.path().c_str(), 1) != 0 ||
            ::setenv("XDG_CONFIG_HOME", (folder.path().string() + "/config").c_str(), 1) != 0 ||
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1) != 0) {
            fuzz_support::fail("cannot prepare the private user folders");
        }
        VoObjects::Hopline::initIds();
        auto* opened = new InterAppStream("fuzz-1.0#thread", false);
        if (!opened->isOpen()) {
            fuzz_support::fail("the fuzz stream's mailslot did not open");
        }
        return opened;
    }();
    return *stream;
}

std::string textOf(const SoString& text) {
    return std::string(text.data(), static_cast<size_t>(text.length()));
}

// Parses like the endpoint pump: from the start until the first zero byte.
void parseMessages(const SoString& text) {
    const char* position = text.data();
    const char* end = position + std::strlen(position);
    while (*position != '\0') {
        VoObjects::Hopline::Message message;
        const char* next = message.parse(position);
        if (next <= position || next > end) {
            fuzz_support::fail("the parser did not advance within the text");
        }
        position = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InterAppStream& stream = receivingStream();
    const std::vector<std::string> datagrams = fuzz_support::splitInput(
        fuzz_support::bytesOf(data, size), std::string(1, kDatagramSeparator), kMostDatagrams);
    std::string sent;
    for (const std::string& datagram : datagrams) {
        if (!stream.send(stream.name().data(), stream.name().length(), datagram.data(),
                         static_cast<int32_t>(datagram.size()))) {
            fuzz_support::fail("a datagram to an open mailslot was not sent");
        }
        sent += datagram;
    }
    for (size_t index = 0; index < datagrams.size(); ++index) {
        if (!stream.hasData() || !stream.receive()) {
            fuzz_support::fail("a sent datagram was not received");
        }
    }
    if (stream.hasData()) {
        fuzz_support::fail("more datagrams arrived than were sent");
    }
    const SoString received = stream.takeReceived();
    if (textOf(received) != sent || !stream.isEmpty()) {
        fuzz_support::fail("the received blocks differ from the datagrams sent");
    }
    parseMessages(received);
    return 0;
}

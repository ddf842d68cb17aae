// kitro-service-client: sends one request to the file-operation service and prints its reply.
//
//   kitro-service-client --socket-dir DIR REQUEST [key=text | key:bool=true|false]...
//
// Prints "status=<n>" and then one "key=value" line per pair of the result, in key order.
// Exit codes: 0 for a success reply, 1 for an error reply, 2 for a usage or connection error
// (an argument that is not UTF-8 text included), 3 when the service ended the connection
// without a reply.
#include <nkfoundation/base/AutoReleasePool.h>
#include <nkfoundation/base/Exceptions.h>
#include <nkfoundation/data/Map.h>
#include <nkfoundation/data/Scalars.h>
#include <nkfoundation/data/Strings.h>
#include <nkfoundation/io/IOExceptions.h>
#include <nkfoundation/io/WinNamedPipe.h>
#include <nkfoundation/ncomm/NCClient.h>
#include <nkfoundation/util/INKEncoding.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace nkfoundation;

namespace {

constexpr const char kPipeName[] = "com.orvex.kitro7_0.fileoperationserver";

data::INKString* Text(const std::string& text) {
    return AutoRelease(data::CreateStringFromEncoded(reinterpret_cast<const uint8_t*>(text.data()),
                                                     static_cast<int32_t>(text.size()),
                                                     util::UTF8Encoding()));
}

std::string Describe(const INKType* value) {
    return data::FormatString("%@", value)->UTF8String();
}

// The request and its arguments travel as text, and the command line may hold any bytes. A
// byte that decoding would replace is refused, so a command never acts on a name other than
// the one typed.
bool IsUTF8Text(const char* argument) {
    return util::IsWellFormedUTF8(reinterpret_cast<const uint8_t*>(argument),
                                  std::strlen(argument));
}

int Usage() {
    std::fputs("usage: kitro-service-client --socket-dir DIR REQUEST [key=text | "
               "key:bool=true|false]...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    base::AutoReleaseScope pool;
    if (argc < 4 || std::strcmp(argv[1], "--socket-dir") != 0) {
        return Usage();
    }
    for (int i = 3; i < argc; ++i) {
        if (!IsUTF8Text(argv[i])) {
            std::fprintf(stderr, "kitro-service-client: argument %d is not UTF-8 text\n", i);
            return 2;
        }
    }
    const std::string folder = argv[2];
    data::INKString* request = Text(argv[3]);
    data::MutableMap* args = data::MakeMutableMap(8);
    for (int i = 4; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (equals == std::string::npos) {
            return Usage();
        }
        std::string key = argument.substr(0, equals);
        const std::string value = argument.substr(equals + 1);
        const std::size_t kind = key.find(":bool");
        if (kind != std::string::npos && kind + 5 == key.size()) {
            key.resize(kind);
            args->Put(Text(key), data::GetBool(value == "true"));
        } else {
            args->Put(Text(key), Text(value));
        }
    }

    try {
        // The service runs as root, or as this user when it was started without elevation.
        auto pipe =
            io::ConnectPipe(Text(kPipeName), folder, platform::PeerPolicy({0, ::geteuid()}));
        auto client = ncomm::ConnectClient(pipe.get());
        ncomm::NCReply reply{};
        try {
            reply = client->Call(request, args);
        } catch (const io::NKEndOfFile&) {
            std::puts("no reply");
            return 3;
        }
        std::map<std::string, std::string> pairs;
        for (data::INKMapIterator* it = reply.result->Iterator(); it->HasNext();) {
            const data::MapEntry entry = it->Next();
            pairs[Describe(entry.key)] = Describe(entry.value);
        }
        std::printf("status=%d\n", reply.status);
        for (const auto& [key, value] : pairs) {
            std::printf("%s=%s\n", key.c_str(), value.c_str());
        }
        client->EndTransmission();
        return reply.status == 0 ? 0 : 1;
    } catch (const base::INKException& exception) {
        std::fprintf(stderr, "kitro-service-client: %s\n", Describe(exception.Message()).c_str());
        return 2;
    }
}

// The per-user messaging ids as library start reads them from the per-user store: the input up to
// its first line end is the user id file, the rest the digest id file. An empty input leaves the
// key missing, so the library creates it.
#include "../support/FuzzSupport.h"

#include "VoObjects/HoplineIds.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using fuzz_support::fail;
using VoObjects::SoString;
using namespace VoObjects::Hopline;

// A stored text as the library hands it back: up to its first zero byte.
std::string upToZero(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

std::string textOf(const SoString& text) {
    return std::string(text.data(), static_cast<size_t>(text.length()));
}

bool isDigest(const std::string& text) {
    return text.size() >= 16 && text.size() <= 32 &&
           text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder store("user-id-files-fuzz");
    store.emptied();
    const fuzz_support::ScopedVariable config("XDG_CONFIG_HOME", store.path().string());
    const auto files = fuzz_support::splitInput(fuzz_support::bytesOf(data, size), "\n", 2);
    if (size > 0) {
        const fs::path key = store.path() / "orvex-registry/HKCU/Software/Orvex/IAC";
        fs::create_directories(key);
        fuzz_support::writeFile(key / kUserIdValue, files[0]);
        if (files.size() > 1) {
            fuzz_support::writeFile(key / kDigestIdValue, files[1]);
        }
    }

    initIds();
    const std::string user = textOf(userId());
    const std::string digestKey = textOf(digestId());
    if (size > 0 && user != upToZero(files[0])) {
        fail("the user id differs from its file");
    }
    if (size == 0 && !isDigest(user)) {
        fail("a new user id is not 16 to 32 hexadecimal digits");
    }
    if (digestKey != (files.size() > 1 ? upToZero(files[1]) : std::string())) {
        fail("the digest id differs from its file");
    }
    if (!isDigest(textOf(userDigest(SoString("message"))))) {
        fail("a message digest is not 16 to 32 hexadecimal digits");
    }
    releaseIds();
    return 0;
}

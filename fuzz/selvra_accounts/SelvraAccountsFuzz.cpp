// The identity stand-in's accounts file: the input is the file SELVRA_ACCOUNTS_FILE names, read
// by every look-up of the library; its replies must stay well-formed whatever the file holds.
#include "../support/FuzzSupport.h"

#include "SelvraLib/SelvraLib.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzz_support::fail;

constexpr const char* kClientId = "kitro";

// Every tag that the XML replies are made of; outside text must not add any.
void checkXml(const char* xml) {
    std::string text = xml;
    for (const char* tag : {"<Accounts>", "</Accounts>", "<UserData>", "</UserData>", "<UserInfo>",
                            "</UserInfo>", "<UserID>", "</UserID>", "<Email>", "</Email>"}) {
        const std::string name = tag;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
            text.erase(at, name.size());
        }
    }
    if (text.find_first_of("<>") != std::string::npos) {
        fail("account text made its way into the XML markup");
    }
}

void checkTokenReply(int32_t, const char* reply) {
    for (const char* c = reply; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) {
            fail("a token reply holds an unescaped control character");
        }
    }
}

void lookUpEverything(SelvraRef ref) {
    char* xml = nullptr;
    if (Selvra_fetchAccounts(ref, kClientId, &xml) == SELVRA_OK) {
        checkXml(xml);
        Selvra_releaseData(ref, 0, &xml);
    }
    if (Selvra_fetchDefaultUserInfoForClientId(ref, kClientId, &xml) == SELVRA_OK) {
        checkXml(xml);
        Selvra_releaseData(ref, 0, &xml);
    }
    Selvra_fetchAccessToken(ref, kClientId, "secret", "u1", "", "openid", &checkTokenReply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("selvra-accounts-fuzz");
    folder.emptied();
    const auto file = folder.path() / "accounts.json";
    fuzz_support::writeFile(file, fuzz_support::bytesOf(data, size));
    const fuzz_support::ScopedVariable accounts("SELVRA_ACCOUNTS_FILE", file.string());

    const SelvraRequestId requestId{"fuzz"};
    for (const int32_t production : {0, 1}) {
        SelvraRef ref = Selvra_createRef(&requestId, production);
        if (ref == nullptr) {
            fail("no reference for a valid request id");
        }
        lookUpEverything(ref);
        Selvra_releaseRef(&ref);
    }
    return 0;
}

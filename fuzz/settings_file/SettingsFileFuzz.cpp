// The settings file shared by the tools: the input is the properties file that KITRO_SETTINGS
// names, looked up for the keys the programs read and for a key taken from the file itself.
#include "../support/FuzzSupport.h"

#include "platform/Settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using fuzz_support::fail;

constexpr const char* kBlanks = " \t\r";

void checkValue(const std::string& key) {
    const std::string fallback = "\x01unset";
    const std::string value = platform::settingValue(key, fallback);
    if (value == fallback) {
        return;
    }
    if (value.find('\n') != std::string::npos) {
        fail("a setting's value spans lines: " + key);
    }
    if (!value.empty() && (std::string(kBlanks).find(value.front()) != std::string::npos ||
                           std::string(kBlanks).find(value.back()) != std::string::npos)) {
        fail("a setting's value keeps its blanks: " + key);
    }
}

// The key of the file's first "key = value" line, so that keys of any shape are looked up.
std::string firstKeyIn(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.substr(0, line.find('='));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder folder("settings-file-fuzz");
    folder.emptied();
    const std::string text = fuzz_support::bytesOf(data, size);
    fuzz_support::writeFile(folder.path() / "kitro.properties", text);
    const fuzz_support::ScopedVariable settings("KITRO_SETTINGS",
                                                (folder.path() / "kitro.properties").string());

    for (const char* key :
         {"kitrocmd.error_details_host", "selvra.client_secret.production", "selvra.library_path",
          "directory.web_domain_suffix", "kitroservice.allowedRoots"}) {
        checkValue(key);
    }
    checkValue(firstKeyIn(text));
    return 0;
}

// The locale and known-folder variables: the input holds their values separated by zero bytes, in
// the order below; a variable without a value is unset. The run-time folder is always placed in a
// private scratch folder, under a name taken from the input.
#include "../support/FuzzSupport.h"

#include "platform/KnownFolders.h"
#include "platform/UserLocale.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz_support::fail;

constexpr const char* kVariables[] = {"LC_ALL",        "LC_MESSAGES", "LANG",
                                      "XDG_DATA_HOME", "HOME",        "TMPDIR"};
constexpr size_t kVariableCount = sizeof kVariables / sizeof kVariables[0];

bool isLocalePart(const std::string& part) {
    if (part.empty() || part.size() > 7) {
        return false;
    }
    for (const char c : part) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

void checkLocale() {
    const auto names = platform::userLocaleNames();
    if (names && (!isLocalePart(names->language) ||
                  (!names->country.empty() && !isLocalePart(names->country)))) {
        fail("the locale names are not short names of letters and digits");
    }
}

void checkFolders() {
    const std::string roaming = platform::roamingAppDataFolder();
    if (!roaming.empty() && roaming.front() != '/') {
        fail("the roaming folder is not an absolute path: " + roaming);
    }
    if (platform::temporaryFolder().empty() || platform::temporaryFolder().front() != '/') {
        fail("the temporary folder is not an absolute path");
    }
}

// One folder name inside the scratch folder, so that creating it never reaches further (an
// environment value also ends at a zero byte).
std::string oneFolderName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        name += c == '/' || c == '\0' ? '_' : c;
    }
    return name.empty() ? "run" : name.substr(0, 200);
}

void checkRuntimeFolder(const std::string& scratch, const std::string& name) {
    const std::string expected = scratch + "/" + name;
    const fuzz_support::ScopedVariable runtime("XDG_RUNTIME_DIR", expected);
    const std::string folder = platform::runtimeFolder();
    if (!folder.empty() && folder != expected) {
        fail("the run-time folder moved elsewhere: " + folder);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz_support::ScratchFolder scratch("platform-environment-fuzz");
    scratch.emptied();
    const auto values = fuzz_support::splitInput(fuzz_support::bytesOf(data, size),
                                                 std::string(1, '\0'), kVariableCount + 1);
    std::vector<std::unique_ptr<fuzz_support::ScopedVariable>> variables;
    for (size_t i = 0; i < kVariableCount; ++i) {
        variables.push_back(std::make_unique<fuzz_support::ScopedVariable>(
            kVariables[i],
            i < values.size() ? std::optional<std::string>(values[i]) : std::nullopt));
    }
    checkLocale();
    checkFolders();
    checkRuntimeFolder(scratch.path().string(),
                       oneFolderName(values.size() > kVariableCount ? values.back() : ""));
    return 0;
}

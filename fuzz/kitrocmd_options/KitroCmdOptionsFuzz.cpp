#include "../support/FuzzScratchPath.h"

#include "CKitro.h"
#include "CKitroCmd.h"

#include <Poco/Exception.h>
#include <Poco/Util/OptionProcessor.h>
#include <Poco/Util/OptionSet.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The tool's application object with its option table opened up; its commands never run here.
class OptionTable : public CKitroCmd {
public:
    OptionTable() { defineOptions(options); }
    Poco::Util::OptionSet options;
};

// The application object prepares its log folder: keep it in a private folder that goes away
// when the process ends.
void usePrivateDataFolder() {
    static std::string folder;
    folder = fuzz_support::newScratchFolder("kitrocmd-options-fuzz");
    if (folder.empty() || setenv("XDG_DATA_HOME", folder.c_str(), 1) != 0) {
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

const Poco::Util::OptionSet& optionTable() {
    static const bool prepared = (usePrivateDataFolder(), true);
    (void)prepared;
    static OptionTable table;
    return table.options;
}

std::vector<std::string> words(const uint8_t* data, size_t size) {
    std::vector<std::string> result(1);
    for (size_t index = 0; index < size; ++index) {
        if (data[index] == '\n') {
            result.emplace_back();
        } else {
            result.back() += static_cast<char>(data[index]);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Poco::Util::OptionProcessor processor(optionTable());
    processor.setUnixStyle(false);
    try {
        for (const std::string& word : words(data, size)) {
            std::string name;
            std::string value;
            if (processor.process(word, name, value) && !name.empty()) {
                std::string productName;
                std::string version;
                CKitro::parseDisplayName(value, productName, version);
            }
        }
        processor.checkRequired();
    } catch (const Poco::Exception&) {
        // Option errors are the tool's normal answer to a bad command line.
    }
    return 0;
}

// Parses arbitrary texts as specifiers, against a small directory, through every part getter,
// setter and the normalising search.
#include "VoObjects/HoplineServices.h"
#include "VoObjects/Specifier.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using VoObjects::SoString;
using VoObjects::Hopline::Specifier;

class SmallDirectory : public VoObjects::Hopline::Services {
public:
    int32_t targetCount() override { return 4; }
    SoString targetSpecifier(int32_t index) override {
        static const char* const targets[] = {"kitro-7.0", "kitro-8.0-fr_fr", "kitro_2-7.5-en_us",
                                              "belv-1.0"};
        return index >= 0 && index < 4 ? SoString(targets[index]) : SoString();
    }
    // Without a context a running check names its caller after the clock, and that name reaches
    // the comparisons that steer the fuzzer; a context of its own keeps every run the same.
    bool hasContext() override { return true; }
    SoString ownSpecifier() override { return SoString("fuzz-1.0"); }
    int32_t nextSerial() override { return ++serial_; }

private:
    int32_t serial_ = 0;
};

void requireLowerCase(const SoString& text) {
    for (const char* p = text.data(); *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SmallDirectory directory;
    VoObjects::Hopline::plugServices(&directory);
    const std::string text(reinterpret_cast<const char*>(data), size);

    Specifier plain(text.c_str(), false);
    requireLowerCase(plain);
    if (plain.length() > Specifier::kMaxLength) {
        std::abort();
    }
    for (const SoString& part :
         {plain.app(), plain.instance(), plain.version(), plain.locale(), plain.suffix()}) {
        requireLowerCase(part);
    }
    const SoString endpoint = VoObjects::Hopline::threadEndpointName(text.c_str());
    requireLowerCase(endpoint);

    Specifier normalised(text.c_str(), true);
    requireLowerCase(normalised);
    normalised.setVersion("-9.99");
    normalised.setLocale("");
    normalised.setInstance("3");
    normalised.setSuffix("ping");
    requireLowerCase(normalised);
    VoObjects::Hopline::plugServices(nullptr);
    return 0;
}

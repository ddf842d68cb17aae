#include "Tool/HoplineCmd.h"

#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Endpoint/HoplineThread.h"
#include "Endpoint/ResultWords.h"
#include "Tool/InstalledLanguageMap.h"
#include "Tool/XmlEscape.h"
#include "VoObjects/Specifier.h"
#include "platform/UserLocale.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace VoObjects::HoplineCmd {

namespace {

constexpr const char* kRunningCheckCommand = "check_running";
constexpr const char* kDefaultLocale = "en_US";
// This target's executable is shipped under another name in this product family.
constexpr const char* kRenamedTarget = "ulmon-2.0";
constexpr const char* kExecutableName = "Orvex Ulmon.exe";
constexpr const char* kShippedExecutableName = "Orvex Ulmon ZQ.exe";

// The name of the tool's own command endpoint, once its pump thread has opened it; empty when
// that does not happen within the running check's time.
SoString ownCommandEndpoint() {
    HoplineContext* context = Hopline::currentContext();
    HoplineThread* thread = context != nullptr ? context->thread() : nullptr;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kRunningCheckSeconds);
    SoString name = thread != nullptr ? thread->threadName() : SoString();
    while (thread != nullptr && name.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        name = thread->threadName();
    }
    return name;
}

std::string attribute(const char* name, const std::string& value) {
    return std::string(name) + "='" + escapeXmlAttribute(value) + "'";
}

} // namespace

std::string systemLocale() {
    const std::optional<platform::LocaleNames> names = platform::userLocaleNames();
    if (!names || names->language.empty() || names->country.empty()) {
        return kDefaultLocale;
    }
    return names->language + "_" + names->country;
}

void printProductList(std::ostream& out) {
    out << "<products>\n";
    std::optional<InstalledLanguageMap> languages;
    const int32_t count = Hopline::targetCount();
    for (int32_t i = 0; i < count; ++i) {
        const std::string specifier = Hopline::targetSpecifier(i).data();
        std::string path = Hopline::Specifier(specifier.c_str(), true).path().data();
        if (specifier == kRenamedTarget) {
            path = replaceAll(path, kExecutableName, kShippedExecutableName);
        }
        if (!languages) {
            languages = InstalledLanguageMap::read();
        }
        std::string locale = languages->languages(specifier);
        if (locale.empty()) {
            locale = systemLocale();
        }
        out << "<product " << attribute("specifier", specifier) << ' ' << attribute("path", path)
            << ' ' << attribute("locale", locale) << "/>\n";
    }
    out << "</products>\n";
}

void printRunningCheck(std::ostream& out, const std::string& target) {
    // The tool runs under the desktop application's specifier. When its own pump thread holds
    // that application's command endpoint, the application was not running when the tool
    // started, and an echo would only be answered by the tool itself. The answer is then the
    // one for any target nobody serves: whether it is installed.
    Hopline::Specifier normalised(target.c_str(), true);
    const SoString endpoint = Hopline::threadEndpointName(normalised.data());
    normalised.setSuffix("");
    const SoString response =
        !endpoint.isEmpty() && endpoint == ownCommandEndpoint()
            ? SoString(normalised.isInstalled() ? Hopline::kIsNotRunning : Hopline::kIsNotInstalled)
            : Hopline::sendCommand(target.c_str(), nullptr, kRunningCheckSeconds, nullptr);
    out << "<product " << attribute("specifier", target) << ' '
        << attribute("running_response", response.data()) << " />\n";
}

int runHoplineCmd(int argc, const char* const* argv, std::ostream& out) {
    if (!Hopline::init(kOwnSpecifier, true)) {
        return 1;
    }
    const int arguments = argc - 1;
    if (arguments == 2) {
        if (std::strcmp(argv[1], kRunningCheckCommand) == 0) {
            printRunningCheck(out, argv[2]);
        }
    } else {
        printProductList(out);
    }
    out.flush();
    Hopline::stopThread();
    Hopline::terminate();
    return 0;
}

} // namespace VoObjects::HoplineCmd

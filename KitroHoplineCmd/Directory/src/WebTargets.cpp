/*
 * Decides whether a target's address is an https address on the maker's web domain. The domain
 * suffix comes from a setting when that setting is well formed.
 */
#include "WebTargets.h"

#include "platform/Settings.h"

#include <cstring>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kBuiltInSuffix = ".orvex.com";
constexpr const char* kSuffixSetting = "directory.web_domain_suffix";
constexpr const char* kSecurePrefix = "https://";

// An empty text passes this check, so callers must rule out the short cases by length.
bool isDomainName(const std::string& text) {
    for (const char c : text) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string webDomainSuffix() {
    const std::string configured = platform::settingValue(kSuffixSetting, kBuiltInSuffix);
    if (configured.size() < 2 || configured[0] != '.' || !isDomainName(configured)) {
        return kBuiltInSuffix;
    }
    return configured;
}

SoString acceptUrl(const SoString& text, const std::string& domainSuffix) {
    const size_t prefixLength = std::strlen(kSecurePrefix);
    if (std::strncmp(text.data(), kSecurePrefix, prefixLength) != 0) {
        return SoString();
    }
    const std::string rest(text.data() + prefixLength);
    const std::string host = rest.substr(0, rest.find_first_of("/?#\\"));
    const bool onDomain =
        host.size() > domainSuffix.size() &&
        host.compare(host.size() - domainSuffix.size(), std::string::npos, domainSuffix) == 0;
    return onDomain && isDomainName(host) ? text : SoString();
}

} // namespace VoObjects::Hopline

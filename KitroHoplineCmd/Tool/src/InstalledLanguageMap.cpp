/*
 * Builds the code-to-languages map from one session of the installed-products database. It lists
 * each product of the product domain, reads its driver id, languages and code path, and keys the
 * languages by the code path's last part. Products missing any of the three fields are skipped,
 * and the first non-empty languages text per code is kept.
 */
#include "Tool/InstalledLanguageMap.h"

#include "orvex_melq.h"

namespace VoObjects::HoplineCmd {

namespace {

// The database's domain of installed products and application entries.
constexpr int kProductDomain = 1;
constexpr int kOpenMode = 1;

// The part of a code path after its last "\" or "/".
std::string codeOf(const std::string& codePath) {
    // Both separators count: "C:\codes\vy-1.0" and "/x/vy-1.0" both give "vy-1.0".
    const size_t separator = codePath.find_last_of("\\/");
    return separator == std::string::npos ? codePath : codePath.substr(separator + 1);
}

} // namespace

InstalledLanguageMap InstalledLanguageMap::read() {
    InstalledLanguageMap map;
    void* session = nullptr;
    // When the session cannot be opened, the map stays empty.
    if (pcdOpenSessionNoCreate(&session, kOpenMode) != ORVEX_MELQ_OK) {
        if (session != nullptr) {
            mdbCloseSession(session);
            pdbCloseSession(nullptr);
        }
        return map;
    }
    const char** products = nullptr;
    if (pcdGetDomainDataSubdomains(session, kProductDomain, &products) == ORVEX_MELQ_OK &&
        products != nullptr) {
        for (const char** product = products; *product != nullptr; ++product) {
            const char* driver = nullptr;
            const char* languages = nullptr;
            const char* codePath = nullptr;
            if (pcdGetDomainData(session, kProductDomain, *product, "driverLEID", &driver) !=
                    ORVEX_MELQ_OK ||
                pcdGetDomainData(session, kProductDomain, *product, "installedLanguages",
                                 &languages) != ORVEX_MELQ_OK ||
                pcdGetDomainData(session, kProductDomain, *product, "HoplineCode", &codePath) !=
                    ORVEX_MELQ_OK) {
                continue;
            }
            // operator[] makes an entry even for an empty or null languages text. The entry is
            // filled only while it is empty, so a later product can still fill it; a null code
            // path gives the key "".
            std::string& stored = map.languages_[codeOf(codePath != nullptr ? codePath : "")];
            if (stored.empty() && languages != nullptr) {
                stored = languages;
            }
        }
    }
    pcdCloseSession(session);
    return map;
}

std::string InstalledLanguageMap::languages(const std::string& code) const {
    const auto hit = languages_.find(code);
    return hit != languages_.end() ? hit->second : std::string();
}

} // namespace VoObjects::HoplineCmd

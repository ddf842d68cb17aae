/*
 * Wraps the bound database library in one session object. The constructor binds the functions and
 * opens the PCD and MELQ handles. Every query first checks that the library is bound and that the
 * function it needs is present. The destructor closes the handles before the library is released.
 */
#include "DatabaseSession.h"

namespace VoObjects::Hopline {

namespace {

using namespace session_result;

// The collection the MELQ store offers in place of the PCD domain.
constexpr const char* kDomainCollection = "PluvoDataCollectionActingAsADomain";
// Passed with the collection name when the MELQ store lists its payloads as subdomains.
constexpr int kDomainCollectionKind = 4;

} // namespace

DatabaseSession::DatabaseSession(bool master, int32_t sessionType, const DatabaseBinding& binding)
    : binding_(binding), domainType_(sessionType), master_(master) {
    // On a failed bind both handles stay null, and the destructor's release does nothing because
    // bound_ is false.
    bound_ = binding_.bind(functions_, module_);
    if (!bound_) {
        return;
    }
    // The MELQ session is opened only after the PCD session opened, and only for a master session.
    if (master_ && functions_.pcdOpenSessionNoCreate != nullptr &&
        functions_.pcdOpenSessionNoCreate(&pcdSession_, 0) == ORVEX_MELQ_OK) {
        if (functions_.melqOpenSession == nullptr ||
            functions_.melqOpenSession(&melqSession_) != ORVEX_MELQ_OK) {
            // A failed MELQ open keeps the PCD session; MELQ queries then give kNoMelqSession.
            melqSession_ = nullptr;
        }
        return;
    }
    // Reset so the destructor never closes a handle that was not opened. A resident binding stays
    // bound here.
    pcdSession_ = nullptr;
    releaseLibrary();
}

DatabaseSession::~DatabaseSession() {
    // Sessions close before the library is released, since the close functions come from it.
    if (pcdSession_ != nullptr && functions_.pcdCloseSession != nullptr) {
        functions_.pcdCloseSession(pcdSession_);
    }
    if (melqSession_ != nullptr && functions_.melqCloseSession != nullptr) {
        functions_.melqCloseSession(melqSession_);
    }
    releaseLibrary();
}

void DatabaseSession::releaseLibrary() {
    if (!bound_ || binding_.isResident()) {
        return;
    }
    binding_.release(module_);
    module_ = nullptr;
    bound_ = false;
    // With bound_ false and the pointers cleared, later queries give kNoLibrary instead of calling
    // into the released library.
    functions_ = DatabaseFunctions();
}

int DatabaseSession::getData(int32_t type, const char* subdomain, const char* key,
                             const char** value) {
    if (!bound_) {
        return kNoLibrary;
    }
    // Example: a master session asked for type 2 reads the PCD domain. Type 0, or any type on a
    // non-master session, reads the MELQ payload named by subdomain, and type is dropped.
    if (usesPcd(type)) {
        return functions_.pcdGetDomainData == nullptr
                   ? kNoLibrary
                   : functions_.pcdGetDomainData(pcdSession_, type, subdomain, key, value);
    }
    return melqPayloadData(subdomain, key, value);
}

int DatabaseSession::getKeys(int32_t type, const char* subdomain, const char*** keys) {
    if (!bound_) {
        return kNoLibrary;
    }
    if (usesPcd(type)) {
        return functions_.pcdGetDomainDataKeys == nullptr
                   ? kNoLibrary
                   : functions_.pcdGetDomainDataKeys(pcdSession_, type, subdomain, keys);
    }
    if (melqSession_ == nullptr) {
        return kNoMelqSession;
    }
    // On this route type is passed after the payload name, the reverse of the PCD call's order.
    return functions_.melqGetPayloadDataKeys == nullptr
               ? kNoLibrary
               : functions_.melqGetPayloadDataKeys(melqSession_, subdomain, type, keys);
}

int DatabaseSession::getSubdomains(int32_t type, const char*** subdomains) {
    if (!bound_) {
        return kNoLibrary;
    }
    if (usesPcd(type)) {
        return functions_.pcdGetDomainDataSubdomains == nullptr
                   ? kNoLibrary
                   : functions_.pcdGetDomainDataSubdomains(pcdSession_, type, subdomains);
    }
    if (melqSession_ == nullptr) {
        return kNoMelqSession;
    }
    // This route ignores type and lists the payloads of the one fixed collection.
    return functions_.melqGetCollectionPayloads == nullptr
               ? kNoLibrary
               : functions_.melqGetCollectionPayloads(melqSession_, kDomainCollectionKind,
                                                      kDomainCollection, subdomains);
}

int DatabaseSession::melqPayloadData(const char* payload, const char* key, const char** value) {
    if (!bound_) {
        return kNoLibrary;
    }
    if (melqSession_ == nullptr) {
        return kNoMelqSession;
    }
    return functions_.melqGetPayloadData == nullptr
               ? kNoLibrary
               : functions_.melqGetPayloadData(melqSession_, payload, 0, key, value);
}

// The output is zeroed before any check, so a caller that ignores the result reads 0 when the
// library or function is missing.
int DatabaseSession::queryMelqModTime(uint32_t* modTime) {
    *modTime = 0;
    if (!bound_ || functions_.melqGetLastModTime == nullptr) {
        return kNoLibrary;
    }
    return functions_.melqGetLastModTime(modTime);
}

int DatabaseSession::queryPcdModTime(uint32_t* modTime) {
    *modTime = 0;
    if (!bound_ || functions_.pcdGetLastModTime == nullptr) {
        return kNoLibrary;
    }
    return functions_.pcdGetLastModTime(modTime);
}

int DatabaseSession::launchPath(const char* productCode, char* buffer, uint32_t* size) {
    if (!bound_ || functions_.pdbGetAppLaunchPath == nullptr) {
        return kNoLibrary;
    }
    return functions_.pdbGetAppLaunchPath(productCode, buffer, size);
}

// out keeps its previous text on failure and on success with a null value; the library's result is
// returned either way.
int DatabaseSession::readText(int32_t type, const char* subdomain, const char* key, SoString& out) {
    const char* value = nullptr;
    const int result = getData(type, subdomain, key, &value);
    if (result == ORVEX_MELQ_OK && value != nullptr) {
        out.assign(value);
    }
    return result;
}

} // namespace VoObjects::Hopline

// One open connection of a directory to the installed-products database: the bound library
// functions and the PCD and MELQ session handles, with the calls the reader makes through them.
#pragma once

#include "Directory/DatabaseBinding.h"

#include "VoObjects/SoString.h"

#include <cstdint>

namespace VoObjects::Hopline {

// Results of the calls beyond the library's own codes.
namespace session_result {
constexpr int kNoLibrary = 1;     // the library is not bound, or lacks the function
constexpr int kNoMelqSession = 9; // the MELQ session could not be opened
constexpr int kNoMembers = ORVEX_MELQ_ERROR_NO_MEMBERS;
} // namespace session_result

class DatabaseSession {
public:
    // Binds the library and, for a master session, opens the PCD session and then the MELQ
    // session. Without a PCD session (or for a non-master session) the library is released
    // again at once.
    DatabaseSession(bool master, int32_t sessionType, const DatabaseBinding& binding);
    // Closes both sessions and releases the library.
    ~DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    bool libraryBound() const { return bound_; }
    int32_t domainType() const { return domainType_; }

    // Reads from the PCD domain of that type for a master session and a type other than 0;
    // otherwise from the MELQ payload named by `subdomain`.
    int getData(int32_t type, const char* subdomain, const char* key, const char** value);
    int getKeys(int32_t type, const char* subdomain, const char*** keys);
    int getSubdomains(int32_t type, const char*** subdomains);
    // A value of a MELQ payload.
    int melqPayloadData(const char* payload, const char* key, const char** value);
    int queryMelqModTime(uint32_t* modTime);
    int queryPcdModTime(uint32_t* modTime);
    int launchPath(const char* productCode, char* buffer, uint32_t* size);
    // `getData`; on success with a value, `out` takes it.
    int readText(int32_t type, const char* subdomain, const char* key, SoString& out);

private:
    bool usesPcd(int32_t type) const { return master_ && type != 0; }
    void releaseLibrary();

    DatabaseFunctions functions_;
    const DatabaseBinding& binding_;
    void* module_ = nullptr;
    bool bound_ = false;
    void* pcdSession_ = nullptr;
    void* melqSession_ = nullptr;
    int32_t domainType_;
    bool master_;
};

} // namespace VoObjects::Hopline

/*
 * Signs a user in through the identity library and asks it for an access token. fetchAccessToken
 * creates a reference and tries the client's default user; only when that lookup fails does it
 * read the accounts list, and it asks for a token only if the list holds exactly one account. The
 * user id is cut from returned text between tags. Once a reference exists, the returned text and
 * the reference are released in one place at the end, whichever path ran. The token reply arrives
 * through a C callback that keeps it in a process-wide string.
 */
#include "SelvraConnect.h"

#include "CKitro.h"
#include "SelvraLoader.h"
#include "SelvraLog.h"

namespace {

constexpr const char* kUserIdOpen = "<UserID>";
constexpr const char* kUserIdClose = "</UserID>";
constexpr const char* kUserDataOpen = "<UserData";

// A function-local static, so the store exists before the first callback no matter which file's
// statics are set up first.
std::string& replyStore() {
    static std::string store;
    return store;
}

} // namespace

extern "C" void onSelvraTokenData(int32_t status, const char* reply) {
    // A failed delivery leaves the previous reply in place rather than clearing it.
    if (status == 0) {
        replyStore() = reply != nullptr ? reply : "";
    }
}

const std::string& selvraReplyStore() {
    return replyStore();
}

SelvraConnect::SelvraConnect(const std::string& clientId, const std::string& clientSecret,
                             const std::string& scope, const std::string& requestId,
                             const std::string& userId, bool production)
    : clientId_(clientId), clientSecret_(clientSecret), scope_(scope), userId_(userId),
      requestId_(std::make_unique<RequestIdHolder>()), production_(production) {
    // The pointer is taken into the heap-held holder, so it stays valid for this object's life
    // even if the object is moved.
    requestId_->text = requestId;
    requestId_->id.text = requestId_->text.c_str();
}

KitroStatus SelvraConnect::fetchAccessToken() {
    SelvraLoader& library = SelvraLoader::instance();
    if (!library.isLoaded()) {
        selvra_log::write(CoreLibLog::kError, "Failed to load SelvraLib library");
        return CKitro::kStatusSignInUnavailable;
    }
    SelvraRef reference = library.createRef(&requestId_->id, production_ ? 1 : 0);
    if (reference == nullptr) {
        selvra_log::write(CoreLibLog::kError, "Failed to create Selvra lib reference");
        return CKitro::kStatusSignInUnavailable;
    }
    selvra_log::write(CoreLibLog::kDebug, "Created Selvra Lib ref successfully.");

    char* data = nullptr;
    selvra_log::write(CoreLibLog::kInfo, "Fetching Default Selvra User");
    const int32_t status = library.fetchDefaultUserInfo(reference, clientId_.c_str(), &data);
    bool tokenReceived = false;
    if (status == 0) {
        selvra_log::write(CoreLibLog::kDebug, "Selvra - fetchAccess token for default user");
        // A null text counts as empty; if no tag is found, userId_ is empty and the token is still
        // requested with that id.
        userId_ = extractUserId(data != nullptr ? data : "");
        tokenReceived =
            requestToken(reference, "Failed to fetch access token for default user: %d");
    } else {
        selvra_log::write(CoreLibLog::kWarning,
                          "Failed to fetch default user. Any accounts on the system? Status is %d",
                          status);
        // The default-user text, if the library gave one despite the failure, is released
        // first so that the accounts call cannot leak it.
        if (data != nullptr) {
            library.releaseData(reference, 0, &data);
        }
        // Reset whether or not a release ran, so the accounts call starts from null and the final
        // release sees only what that call returned.
        data = nullptr;
        tokenReceived = signInTheOneAccount(reference, data);
    }
    release(reference, data);
    return tokenReceived ? 0 : CKitro::kStatusSignInUnavailable;
}

bool SelvraConnect::signInTheOneAccount(SelvraRef reference, char*& data) {
    SelvraLoader& library = SelvraLoader::instance();
    const int32_t status = library.fetchAccounts(reference, clientId_.c_str(), &data);
    if (status != 0) {
        selvra_log::write(CoreLibLog::kWarning, "Failed to fetch accounts on device: %d", status);
        return false;
    }
    const std::string accounts = data != nullptr ? data : "";
    // Searching once from each end tells one entry from several: equal positions mean exactly one,
    // while entries at 10 and 90 give first 10 and last 90, so no token is requested.
    const std::size_t first = accounts.find(kUserDataOpen);
    if (first == std::string::npos) {
        selvra_log::write(CoreLibLog::kError,
                          "Selvra - couldn't find '<UserData' even though accounts in system");
        return false;
    }
    if (first != accounts.rfind(kUserDataOpen)) {
        selvra_log::write(CoreLibLog::kDebug,
                          "Selvra - more than one user account - ask user which one");
        return false;
    }
    selvra_log::write(CoreLibLog::kDebug,
                      "Selvra - fetchAccess token for the one user on the device");
    userId_ = extractUserId(accounts);
    return requestToken(reference, "Failed to fetch access token: %d");
}

bool SelvraConnect::requestToken(SelvraRef reference, const char* failureFormat) {
    // The reply is not returned here; it goes to onSelvraTokenData, passed as the callback, and
    // only a status-0 reply reaches the store.
    const int32_t status = SelvraLoader::instance().fetchAccessToken(
        reference, clientId_.c_str(), clientSecret_.c_str(), userId_.c_str(), "", scope_.c_str(),
        onSelvraTokenData);
    if (status != 0) {
        selvra_log::write(CoreLibLog::kError, failureFormat, status);
    }
    return status == 0;
}

std::string SelvraConnect::extractUserId(const std::string& text) {
    const std::size_t open = text.find(kUserIdOpen);
    const std::size_t close = text.find(kUserIdClose);
    if (open == std::string::npos || close == std::string::npos) {
        selvra_log::write(CoreLibLog::kError,
                          "Selvra - could not find UserID tag in fetch accounts request");
        return std::string();
    }
    const std::size_t start = open + std::char_traits<char>::length(kUserIdOpen);
    // start equal to close means an empty tag, and start past close means the closing tag came
    // first: "</UserID><UserID>x" gives open 9, start 17 and close 0.
    if (start >= close) {
        selvra_log::write(CoreLibLog::kError,
                          "Selvra - empty UserID tag or invalid XML in fetchAccounts request");
        return std::string();
    }
    return text.substr(start, close - start);
}

void SelvraConnect::release(SelvraRef& reference, char*& data) {
    SelvraLoader& library = SelvraLoader::instance();
    if (data != nullptr) {
        // Release failures are only logged, and the reference is released even when releasing the
        // data fails.
        const int32_t status = library.releaseData(reference, 0, &data);
        if (status != 0) {
            selvra_log::write(CoreLibLog::kWarning, "Failed to release Selvra account data: %d",
                              status);
        }
    }
    const int32_t status = library.releaseRef(&reference);
    if (status != 0) {
        selvra_log::write(CoreLibLog::kWarning, "Failed to release Selvra lib ref: %d", status);
    }
}

// One conversation with the identity library: finds the user to sign in (the client's default
// user, else the one account on the device) and asks for an access token, whose reply lands in
// the process-wide reply store.
#pragma once

#include "KitroStatus.h"

#include <SelvraLib/SelvraLib.h>

#include <memory>
#include <string>

// The reply callback: a status-0 reply is copied into the reply store (null counts as empty);
// other statuses are ignored.
extern "C" void onSelvraTokenData(int32_t status, const char* reply);

// The last reply delivered with status 0; empty at start.
const std::string& selvraReplyStore();

class SelvraConnect {
public:
    SelvraConnect(const std::string& clientId, const std::string& clientSecret,
                  const std::string& scope, const std::string& requestId, const std::string& userId,
                  bool production);

    // 0 when a token reply was received into the reply store; -606 when the library is missing,
    // gives no reference or gives no token (failures are logged).
    KitroStatus fetchAccessToken();

    // The text between the first "<UserID>" and the first "</UserID>", unchanged; empty (with
    // an error line in the log) when a tag is missing or they are out of order.
    static std::string extractUserId(const std::string& text);

    // Releases a returned text (when not null) and the reference.
    static void release(SelvraRef& reference, char*& data);

private:
    // Asks for a token for userId_; logs `failureFormat` with the status when that fails.
    // True when the token reply arrived.
    bool requestToken(SelvraRef reference, const char* failureFormat);
    // True when the one account on the device got a token.
    bool signInTheOneAccount(SelvraRef reference, char*& data);

    // Holds the request id at a stable address for the library.
    struct RequestIdHolder {
        std::string text;
        SelvraRequestId id{};
    };

    std::string clientId_;
    std::string clientSecret_;
    std::string scope_;
    std::string userId_;
    std::unique_ptr<RequestIdHolder> requestId_;
    bool production_;
};

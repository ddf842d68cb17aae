// The identity values of the process: the request values of a sign-in and what its token reply
// gave (access token, token type, account id and the whole reply as profile data).
#pragma once

#include "KitroStatus.h"

#include <string>

// The members read out of a token reply; a member missing from the reply is left as it was.
struct SelvraReplyValues {
    std::string accessToken;
    std::string tokenType;
    std::string accountId;
};

// Reads "access_token", "token_type" and "email" out of a token reply the simple way the
// identity service's replies allow: tokens split at ",{}[]", each token split at ":" and used
// only when that gives exactly two parts; the key must be exactly the quoted name; quotation
// marks are removed from the value, blanks are kept. A key met twice keeps its last value.
void parseSelvraReply(const std::string& reply, SelvraReplyValues& values);

class SelvraSession {
public:
    static SelvraSession& instance();

    void setProduction(bool production) { production_ = production; }
    // Signs in through the identity library: 0 when a reply with an access token arrived, else
    // -606 (library missing, no reference, no token).
    KitroStatus signIn();
    // The configured client secret of the environment; empty when not configured.
    std::string clientSecret() const;

    std::string accessToken() const { return values_.accessToken; }
    std::string tokenType() const { return values_.tokenType; }
    std::string accountId() const { return values_.accountId; }
    std::string profileData() const { return profileData_; }

private:
    SelvraSession() = default;

    SelvraReplyValues values_;
    std::string profileData_;
    bool production_ = true;
};

/*
 * Keeps the process's identity session. signIn opens a connection with a fresh random request id
 * and the environment's client secret, then fetches a token. It reads the stored reply through
 * parseSelvraReply and commits the parsed values and the raw reply only when an access token was
 * found. parseSelvraReply splits text on punctuation rather than parsing structure.
 */
#include "SelvraSession.h"

#include "CKitro.h"
#include "KitroSettings.h"
#include "SelvraConnect.h"

#include <Poco/StringTokenizer.h>
#include <Poco/UUIDGenerator.h>

#include <algorithm>

namespace {

constexpr const char* kClientId = "KitroCmd";
constexpr const char* kScope = "openid,cirrova,sao.Belvane_USER,piip_read";

std::string withoutQuotationMarks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// `text` split at every ":", empty parts kept.
std::vector<std::string> colonParts(const std::string& text) {
    // Starts with one empty part so that text without a colon yields exactly one part. "a:" yields
    // {"a", ""}. "\"exp\":\"12:30\"" yields three parts, so the caller skips it; any value that
    // holds a colon is dropped.
    std::vector<std::string> parts(1);
    for (char character : text) {
        if (character == ':') {
            parts.emplace_back();
        } else {
            parts.back() += character;
        }
    }
    return parts;
}

} // namespace

void parseSelvraReply(const std::string& reply, SelvraReplyValues& values) {
    // Example: the token "\"email\":\"x@y\"" splits into "\"email\"" and "\"x@y\"", and the
    // account id becomes x@y. A quoted value that holds one of ",{}[]" is cut at that character.
    const Poco::StringTokenizer tokens(reply, ",{}[]", Poco::StringTokenizer::TOK_IGNORE_EMPTY);
    for (const std::string& token : tokens) {
        const std::vector<std::string> parts = colonParts(token);
        if (parts.size() != 2) {
            continue;
        }
        if (parts[0] == "\"email\"") {
            values.accountId = withoutQuotationMarks(parts[1]);
        } else if (parts[0] == "\"token_type\"") {
            values.tokenType = withoutQuotationMarks(parts[1]);
        } else if (parts[0] == "\"access_token\"") {
            values.accessToken = withoutQuotationMarks(parts[1]);
        }
    }
}

// Function-local static: built on the first call and shared by every later caller.
SelvraSession& SelvraSession::instance() {
    static SelvraSession session;
    return session;
}

std::string SelvraSession::clientSecret() const {
    return kitro_settings::selvraClientSecret(production_);
}

KitroStatus SelvraSession::signIn() {
    // A new random UUID for each sign-in, used as the request id of that connection.
    const std::string requestId = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    SelvraConnect connection(kClientId, clientSecret(), kScope, requestId, "", production_);
    const KitroStatus status = connection.fetchAccessToken();
    if (status != 0) {
        return status;
    }
    // A reply without an access token signs nobody in: the values stay as they were.
    const std::string& reply = selvraReplyStore();
    // Works on a copy so a failed parse leaves values_ untouched. The token is cleared so that a
    // token from an earlier sign-in cannot pass the emptiness check below, while a token type or
    // account id missing from the reply keeps its earlier value.
    SelvraReplyValues parsed = values_;
    parsed.accessToken.clear();
    parseSelvraReply(reply, parsed);
    if (parsed.accessToken.empty()) {
        return CKitro::kStatusSignInUnavailable;
    }
    values_ = parsed;
    profileData_ = reply;
    return 0;
}

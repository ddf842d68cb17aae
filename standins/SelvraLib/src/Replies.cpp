#include "Replies.h"

#include <cstdio>

namespace selvra {
namespace {

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string userElements(const Account& account) {
    return "<UserID>" + xmlEscaped(account.userId) + "</UserID><Email>" +
           xmlEscaped(account.email) + "</Email>";
}

} // namespace

std::string userInfoXml(const Account& account) {
    return "<UserInfo>" + userElements(account) + "</UserInfo>";
}

std::string accountsXml(const std::vector<Account>& accounts) {
    std::string xml = "<Accounts>";
    for (const auto& account : accounts) {
        xml += "<UserData>" + userElements(account) + "</UserData>";
    }
    return xml + "</Accounts>";
}

std::string tokenReplyJson(const Account& account, const std::string& scope) {
    return "{\"access_token\":" + jsonString(account.accessToken) +
           ",\"token_type\":" + jsonString(account.tokenType) +
           ",\"expires_in\":3600,\"email\":" + jsonString(account.email) +
           ",\"user_id\":" + jsonString(account.userId) + ",\"scope\":" + jsonString(scope) + "}";
}

std::string errorReplyJson(const std::string& message) {
    return "{\"error\":" + jsonString(message) + "}";
}

} // namespace selvra

#include "AccountsFile.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace selvra {
namespace {

fs::path accountsFilePath() {
    if (const char* file = std::getenv("SELVRA_ACCOUNTS_FILE"); file && *file) {
        return file;
    }
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data) {
        return fs::path(data) / "orvex" / "selvra" / "accounts.json";
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        throw AccountsFileError("neither SELVRA_ACCOUNTS_FILE, XDG_DATA_HOME nor HOME is set");
    }
    return fs::path(home) / ".local" / "share" / "orvex" / "selvra" / "accounts.json";
}

std::string text(const Poco::JSON::Object& object, const std::string& key) {
    if (!object.has(key)) {
        return {};
    }
    const Poco::Dynamic::Var value = object.get(key);
    if (!value.isString()) {
        throw AccountsFileError("\"" + key + "\" is not a string");
    }
    return value.extract<std::string>();
}

Account readAccount(const Poco::JSON::Object& object) {
    Account account{text(object, "userId"), text(object, "email"), text(object, "accessToken"),
                    text(object, "tokenType")};
    if (account.userId.empty() || account.accessToken.empty()) {
        throw AccountsFileError("an account lacks \"userId\" or \"accessToken\"");
    }
    if (account.tokenType.empty()) {
        account.tokenType = "bearer";
    }
    return account;
}

} // namespace

const Account* AccountsFile::findAccount(const std::string& userId) const {
    for (const auto& account : accounts) {
        if (account.userId == userId) {
            return &account;
        }
    }
    return nullptr;
}

AccountsFile AccountsFile::parse(const std::string& json) {
    try {
        Poco::JSON::Parser parser;
        const auto root = parser.parse(json).extract<Poco::JSON::Object::Ptr>();
        AccountsFile file;
        if (const auto accounts = root->getArray("accounts")) {
            for (size_t i = 0; i < accounts->size(); ++i) {
                const auto account = accounts->getObject(static_cast<unsigned>(i));
                if (!account) {
                    throw AccountsFileError("an account is not an object");
                }
                file.accounts.push_back(readAccount(*account));
            }
        }
        if (const auto defaults = root->getObject("defaultUsers")) {
            for (const auto& [clientId, userId] : *defaults) {
                file.defaultUsers[clientId] = userId.convert<std::string>();
            }
        }
        if (const auto secrets = root->getObject("clientSecrets")) {
            if (secrets->has("production")) {
                file.productionSecret = text(*secrets, "production");
            }
            if (secrets->has("staging")) {
                file.stagingSecret = text(*secrets, "staging");
            }
        }
        return file;
    } catch (const Poco::Exception& e) {
        throw AccountsFileError("malformed accounts file: " + e.displayText());
    }
}

AccountsFile AccountsFile::load() {
    const fs::path path = accountsFilePath();
    std::error_code error;
    if (!fs::exists(path, error)) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw AccountsFileError("cannot read " + path.string());
    }
    std::ostringstream json;
    json << in.rdbuf();
    return parse(json.str());
}

} // namespace selvra

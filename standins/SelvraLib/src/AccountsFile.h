// The accounts known on this device, read from the JSON accounts file on every request so that
// changes to the file show at once.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace selvra {

struct Account {
    std::string userId;
    std::string email;
    std::string accessToken;
    std::string tokenType;
};

struct AccountsFile {
    std::vector<Account> accounts;
    std::map<std::string, std::string> defaultUsers; // client id -> user id
    std::optional<std::string> productionSecret;
    std::optional<std::string> stagingSecret;

    const Account* findAccount(const std::string& userId) const;

    // Reads SELVRA_ACCOUNTS_FILE (or the default path); a missing file gives no accounts.
    // Throws AccountsFileError when the file cannot be read or is malformed.
    static AccountsFile load();
    static AccountsFile parse(const std::string& json);
};

class AccountsFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace selvra

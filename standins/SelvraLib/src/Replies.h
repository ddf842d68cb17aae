// The texts the library hands back: XML for users and accounts, JSON for token replies.
#pragma once

#include "AccountsFile.h"

#include <string>
#include <vector>

namespace selvra {

std::string userInfoXml(const Account& account);
std::string accountsXml(const std::vector<Account>& accounts);
std::string tokenReplyJson(const Account& account, const std::string& scope);
std::string errorReplyJson(const std::string& message);

} // namespace selvra

// The installed languages of each target, read from the installed-products database: which
// languages the product that carries a target's code installed.
#pragma once

#include <map>
#include <string>

namespace VoObjects::HoplineCmd {

class InstalledLanguageMap {
public:
    // Reads every product of the database; a product whose driver id, languages or code cannot
    // be read is skipped, and a database that cannot be read leaves the map empty. The key is
    // the last part of the product's code path; the first product naming a code wins.
    static InstalledLanguageMap read();

    // The languages text stored for `code`; empty when none.
    std::string languages(const std::string& code) const;

private:
    std::map<std::string, std::string> languages_;
};

} // namespace VoObjects::HoplineCmd

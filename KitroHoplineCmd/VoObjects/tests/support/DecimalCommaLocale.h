// For tests of number reading and writing: puts the process's numeric locale to one whose decimal
// point is "," (as a desktop program does when it follows the user's locale), and back.
#pragma once

#include <string>

namespace voobjects_test {

class DecimalCommaLocale {
public:
    // Takes an installed locale with a decimal comma; when none is installed, builds a small one
    // in a private folder with localedef (no system change). `active` tells whether either
    // worked.
    DecimalCommaLocale();
    // Puts the numeric locale back to "C" and removes the private folder.
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }

private:
    bool buildPrivateLocale();

    bool active_ = false;
    std::string folder_;
};

} // namespace voobjects_test

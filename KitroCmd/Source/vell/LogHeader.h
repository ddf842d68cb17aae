// Lines that a log target writes at the top of a fresh file after a rotation.
#pragma once

#include <map>
#include <string>

namespace vell {

struct LogHeader {
    std::wstring leading;
    std::map<std::wstring, std::wstring> entries; // one line each: key directly followed by value
    std::wstring trailing;
    bool valid = false;
};

} // namespace vell

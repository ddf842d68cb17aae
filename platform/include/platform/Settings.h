// The programs' settings: one properties file of "key = value" lines, at the built-in path or,
// for a program that runs without elevated rights, at the path in KITRO_SETTINGS.
#pragma once

#include <string>

namespace platform {

// The value of `key` in the settings file, or `fallback` when the file or the key is missing.
// The file is read afresh on every call.
std::string settingValue(const std::string& key, const std::string& fallback);

// The value of `key` in the properties text, or `fallback` when the text holds no such key.
// Lines beginning with "#" or "!" are comments; blanks around keys and values are dropped; the
// last line that sets a key wins.
std::string propertyValue(const std::string& propertiesText, const std::string& key,
                          const std::string& fallback);

} // namespace platform

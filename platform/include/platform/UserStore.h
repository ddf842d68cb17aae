// The per-user store of small text values that stands in for the user's registry hive:
// ${XDG_CONFIG_HOME:-$HOME/.config}/orvex-registry/HKCU/<key path>/<value name>, one folder per
// key component (mode 0700) and one file per value holding its UTF-8 text (mode 0600).
#pragma once

#include <optional>
#include <string>

namespace platform {

// Key paths use the registry's form, components separated by "\" (for example
// "Software\Orvex\IAC"). A component that is empty, "." or "..", or that holds "/" or a zero
// byte, makes the key path invalid: every operation then fails without touching the disk.

// Folder that holds the user's keys; empty when neither XDG_CONFIG_HOME nor a home folder is
// known.
std::string userStoreRoot();

// True when the key exists as a folder.
bool userStoreKeyExists(const std::string& keyPath);

// The text of a value; nothing when the key or the value is missing or cannot be read.
std::optional<std::string> userStoreReadValue(const std::string& keyPath,
                                              const std::string& valueName);

// Outcome of creating a key together with its first value.
enum class KeyCreation {
    Created,       // this call created the key and its value
    AlreadyExists, // the key was there already (possibly made by a concurrent caller); untouched
    Failed,        // the key could not be created
};

// Creates the missing key holding one value, atomically: the key folder and its value are
// prepared aside and moved into place only when no key of that name exists, so a concurrent
// reader sees either no key or the key with its value, and of two concurrent creators the
// first wins.
KeyCreation userStoreCreateKey(const std::string& keyPath, const std::string& valueName,
                               const std::string& text);

} // namespace platform

/*
 * Turns manifest JSON text into a Manifest and refuses anything malformed through reject, always
 * with KITRO_E_MANIFEST_INVALID. parseManifest parses the text with the Poco parser and requires
 * an object at the root. It reads each field through readText or readFlag, which check presence,
 * type and length, and hands the optional product object to readProduct for its own length and
 * reserved-name checks. Defaults are set here: an absent or empty id becomes the name, allUsers is
 * true and encrypted is false.
 */
#include "Manifest.h"

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"

#include <Poco/Exception.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cctype>

namespace kitro_core {
namespace {

// Limits follow the record fields the texts are copied into (terminator included).
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxVersionBytes = 63;
constexpr size_t kMaxTextBytes = 255;

// Marked noreturn, so callers need no return after it; every refusal carries the same status and
// the "invalid manifest: " prefix.
[[noreturn]] void reject(const std::string& why) {
    throw CoreError(KITRO_E_MANIFEST_INVALID, "invalid manifest: " + why);
}

// Bytes below 0x20 and DEL count as control characters; UTF-8 bytes of 0x80 and above pass because
// the cast to unsigned char keeps them high.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// An absent optional key yields an empty string, so an optional key given as "" reads the same as
// one left out. maxBytes counts bytes, not characters: a 255-byte limit admits 127 two-byte UTF-8
// characters.
std::string readText(const Poco::JSON::Object& object, const std::string& key, bool required,
                     size_t maxBytes) {
    if (!object.has(key)) {
        if (required) {
            reject("\"" + key + "\" is missing");
        }
        return {};
    }
    const Poco::Dynamic::Var value = object.get(key);
    if (!value.isString()) {
        reject("\"" + key + "\" is not a string");
    }
    std::string text = value.extract<std::string>();
    if ((required && text.empty()) || text.size() > maxBytes || hasControlCharacter(text)) {
        reject("\"" + key + "\" is empty, too long or holds control characters");
    }
    return text;
}

// Only JSON true and false are accepted; 0, 1 or "true" are refused, not converted.
bool readFlag(const Poco::JSON::Object& object, const std::string& key, bool fallback) {
    if (!object.has(key)) {
        return fallback;
    }
    const Poco::Dynamic::Var value = object.get(key);
    if (!value.isBoolean()) {
        reject("\"" + key + "\" is not true or false");
    }
    return value.extract<bool>();
}

// Lowers each byte with std::tolower before comparing, so "OTHERS" and "others" both match; the
// unsigned char parameter keeps tolower's argument in range for bytes above 0x7f.
bool isOthers(const std::string& displayName) {
    std::string lower = displayName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "others";
}

// Each text must fit KITRO_PRODUCT_NAME_SIZE - 1 bytes on its own, and so must the joined name:
// displayName "Kitro ZQ" (8 bytes) and version "7.0" (3) join to 8 + 6 + 3 + 1 = 18 bytes. Any
// casing of Others is refused, since extensions without a product are grouped under that name.
ProductRef readProduct(const Poco::JSON::Object& object) {
    Poco::JSON::Object::Ptr product = object.getObject("product");
    if (!product) {
        reject("\"product\" is not an object");
    }
    ProductRef ref{readText(*product, "name", true, KITRO_PRODUCT_NAME_SIZE - 1),
                   readText(*product, "displayName", true, KITRO_PRODUCT_NAME_SIZE - 1),
                   readText(*product, "version", true, KITRO_PRODUCT_NAME_SIZE - 1)};
    if (ref.versionedDisplayName().size() > KITRO_PRODUCT_NAME_SIZE - 1) {
        reject("the product's display name and version are too long together");
    }
    if (isOthers(ref.displayName) || isOthers(ref.name)) {
        reject("\"Others\" is reserved for extensions of no product");
    }
    return ref;
}

} // namespace

std::string ProductRef::versionedDisplayName() const {
    return displayName + " (ver " + version + ")";
}

bool isSafeExtensionName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxNameBytes && name.front() != '.' &&
           name.find_first_of("/\\") == std::string::npos && !hasControlCharacter(name);
}

// Both exception kinds become the same refusal, so a syntax error and a root that cannot be
// extracted as an object fail alike.
Manifest parseManifest(const std::string& json) {
    Poco::JSON::Object::Ptr root;
    try {
        Poco::JSON::Parser parser;
        root = parser.parse(json).extract<Poco::JSON::Object::Ptr>();
    } catch (const Poco::Exception& e) {
        reject("not a JSON object (" + e.displayText() + ")");
    } catch (const std::exception& e) {
        reject(std::string("not a JSON object (") + e.what() + ")");
    }
    if (!root) {
        reject("not a JSON object");
    }

    Manifest manifest;
    manifest.name = readText(*root, "name", true, kMaxNameBytes);
    if (!isSafeExtensionName(manifest.name)) {
        reject("\"name\" cannot name a folder");
    }
    manifest.version = readText(*root, "version", true, kMaxVersionBytes);
    manifest.id = readText(*root, "id", false, kMaxTextBytes);
    if (manifest.id.empty()) {
        manifest.id = manifest.name;
    }
    manifest.storeName = readText(*root, "storeName", false, kMaxTextBytes);
    // Only an absent key leaves product empty and puts the extension under Others; a key that is
    // present must hold an object.
    if (root->has("product")) {
        manifest.product = readProduct(*root);
    }
    manifest.allUsers = readFlag(*root, "allUsers", true);
    manifest.encrypted = readFlag(*root, "encrypted", false);
    return manifest;
}

} // namespace kitro_core

#include "VoObjects/HoplineIds.h"

#include "platform/Crypto.h"
#include "platform/ProcessInfo.h"
#include "platform/UserStore.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace VoObjects::Hopline {

namespace {

constexpr int32_t kMaxCachedIdLength = 40;
constexpr size_t kRandomIdBytes = 16;

// The id caches live from initIds to releaseIds; the mutex guards their late fill from any
// thread that signs or checks a message.
std::mutex cacheMutex;
SoString* userIdCache = nullptr;
SoString* digestIdCache = nullptr;

// Each byte in upper-case hexadecimal without leading zero ("%X"), joined without separators.
SoString unpaddedHex(const uint8_t* bytes, size_t count) {
    SoString text;
    for (size_t i = 0; i < count; ++i) {
        char digits[4];
        const int n = std::snprintf(digits, sizeof digits, "%X", bytes[i]);
        text.append(digits, n);
    }
    return text;
}

// The cached id, or the id read afresh (cached when its length allows). `cache` refers to the
// process-wide pointer itself, which initIds and releaseIds replace under the mutex.
SoString cachedOrRead(SoString* const& cache, SoString (*read)()) {
    {
        std::lock_guard<std::mutex> guard(cacheMutex);
        if (cache != nullptr && !cache->isEmpty()) {
            return *cache;
        }
    }
    SoString value = read();
    if (value.length() >= 1 && value.length() <= kMaxCachedIdLength) {
        std::lock_guard<std::mutex> guard(cacheMutex);
        if (cache != nullptr && cache->isEmpty()) {
            cache->assign(value.data(), value.length());
        }
    }
    return value;
}

SoString readUserId() {
    return registryId(kIdsKey, kUserIdValue);
}

SoString readDigestId() {
    return readRegistryText(kIdsKey, kDigestIdValue);
}

} // namespace

void initIds() {
    {
        std::lock_guard<std::mutex> guard(cacheMutex);
        delete userIdCache;
        delete digestIdCache;
        userIdCache = new SoString;
        digestIdCache = new SoString;
    }
    userId();
    digestId();
}

void releaseIds() {
    std::lock_guard<std::mutex> guard(cacheMutex);
    delete userIdCache;
    delete digestIdCache;
    userIdCache = nullptr;
    digestIdCache = nullptr;
}

SoString userId() {
    return cachedOrRead(userIdCache, &readUserId);
}

SoString digestId() {
    return cachedOrRead(digestIdCache, &readDigestId);
}

SoString registryId(const char* subKey, const char* valueName, SoString (*newId)()) {
    if (!platform::userStoreKeyExists(subKey)) {
        const SoString id = newId();
        if (!id.isEmpty()) {
            // Whoever creates the key first wins; everybody reads back what stands there.
            platform::userStoreCreateKey(subKey, valueName, id.data());
        }
    }
    return readRegistryText(subKey, valueName);
}

SoString registryId(const char* subKey, const char* valueName) {
    return registryId(subKey, valueName, &randomId);
}

SoString readRegistryText(const char* subKey, const char* valueName) {
    const auto value = platform::userStoreReadValue(subKey, valueName);
    // A stored text ends at its first zero, as a registry string does.
    return value ? SoString(value->c_str()) : SoString();
}

SoString randomId() {
    uint8_t bytes[kRandomIdBytes];
    if (!platform::randomBytes(bytes, sizeof bytes)) {
        return SoString();
    }
    return unpaddedHex(bytes, sizeof bytes);
}

SoString md5Digest(const SoString& text, const SoString& key) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.length()) + 2 * static_cast<size_t>(key.length()) + 2);
    bytes.append(key.data(), static_cast<size_t>(key.length()));
    bytes.push_back('+');
    bytes.append(text.data(), static_cast<size_t>(text.length()));
    bytes.push_back('+');
    bytes.append(key.data(), static_cast<size_t>(key.length()));
    const auto value = platform::md5(bytes.data(), bytes.size());
    return value ? unpaddedHex(value->data(), value->size()) : SoString();
}

SoString userDigest(const SoString& text) {
    return md5Digest(text, digestId());
}

bool digestsEqual(const SoString& left, const SoString& right) {
    return left.length() == right.length() &&
           platform::equalInConstantTime(left.data(), right.data(),
                                         static_cast<size_t>(left.length()));
}

SoString senderId() {
    SoString id("localhost:win");
    id.appendUnsigned(platform::currentProcessId());
    return id;
}

} // namespace VoObjects::Hopline

// The user's two messaging ids kept in the per-user store (the user id naming the folder of the
// user's endpoints, and the digest id keying message digests), the MD5 digest of message texts,
// and the sender id that messages carry.
#pragma once

#include "VoObjects/SoString.h"

namespace VoObjects::Hopline {

// Key of the two ids in the per-user store, and their value names.
inline constexpr const char* kIdsKey = "Software\\Orvex\\IAC";
inline constexpr const char* kUserIdValue = "UserID";
inline constexpr const char* kDigestIdValue = "MD5ID";

// At library start: creates the two caches, then reads the user id and the digest id, in this
// order (so a missing key is created holding the user id).
void initIds();
// At library end: deletes both caches.
void releaseIds();

// The user id: cached when it is 1 to 40 characters long, else read again on every call.
SoString userId();
// The digest id, read the same way; it is only read, never created: while it is missing the
// digest key is the empty text.
SoString digestId();

// Reads `valueName` of `subKey`. When the key is missing, it is first created holding that value
// set to `newId()`, atomically, so concurrent creators all read back the first one's value; when
// `newId()` is empty nothing is written. Empty when nothing can be read.
SoString registryId(const char* subKey, const char* valueName, SoString (*newId)());
SoString registryId(const char* subKey, const char* valueName);
// Reads a value without ever creating anything; empty when it is missing.
SoString readRegistryText(const char* subKey, const char* valueName);

// 16 random bytes, each in upper-case hexadecimal without leading zero (16 to 32 characters);
// empty when no random bytes can be had.
SoString randomId();

// MD5 of key + "+" + text + "+" + key, each byte in upper-case hexadecimal without leading zero
// (16 to 32 characters); empty on failure.
SoString md5Digest(const SoString& text, const SoString& key);
// md5Digest with the user's digest id: what message signing and checking use.
SoString userDigest(const SoString& text);
// Compares two digest texts in time that does not depend on where they differ.
bool digestsEqual(const SoString& left, const SoString& right);

// "localhost:win" followed by the process id in decimal.
SoString senderId();

} // namespace VoObjects::Hopline

/*
 * Maps each path string to its fingerprint info, with one mutex held for the whole body of every
 * call, so several threads can look up, store and remove entries at the same time.
 */
#include "FingerprintCache.h"

namespace soundalign {

std::optional<_FingerprintInfo> FingerprintCache::Find(const std::string& sPath) const {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    const auto tEntry = m_tEntries.find(sPath);
    if (tEntry == m_tEntries.end()) {
        return std::nullopt;
    }
    // Copies the entry out, so the caller keeps it even after a later Store or Erase changes the
    // map.
    return tEntry->second;
}

void FingerprintCache::Store(const std::string& sPath, _FingerprintInfo tInfo) {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    m_tEntries[sPath] = std::move(tInfo);
}

void FingerprintCache::Erase(const std::string& sPath) {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    m_tEntries.erase(sPath);
}

void FingerprintCache::EraseIfHolds(const std::string& sPath,
                                    const FingerprintHandle& pFingerprints) {
    std::lock_guard<std::mutex> tLock(m_tMutex);
    const auto tEntry = m_tEntries.find(sPath);
    // Compares the handles, so an entry that another Store has replaced since then is left in
    // place.
    if (tEntry != m_tEntries.end() && tEntry->second.pFingerprints == pFingerprints) {
        m_tEntries.erase(tEntry);
    }
}

} // namespace soundalign

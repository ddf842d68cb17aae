// The fingerprints of files already seen, by path exactly as the caller gave it, shared by the
// calculators that fingerprint files at the same time; every operation takes one lock.
#pragma once

#include "soundalign/CFingerprintCalculator.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace soundalign {

class FingerprintCache {
public:
    std::optional<_FingerprintInfo> Find(const std::string& sPath) const;
    // Stores an entry, replacing the one already under the path.
    void Store(const std::string& sPath, _FingerprintInfo tInfo);
    void Erase(const std::string& sPath);
    // Erases the entry under the path only while it still holds that fingerprint.
    void EraseIfHolds(const std::string& sPath, const FingerprintHandle& pFingerprints);

private:
    mutable std::mutex m_tMutex;
    std::map<std::string, _FingerprintInfo> m_tEntries;
};

} // namespace soundalign

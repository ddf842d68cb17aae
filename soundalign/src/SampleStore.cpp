/*
 * Keeps 16-bit samples in an anonymous private mapping. Reserve replaces it with a larger mapping
 * that is faulted in at once, copies the samples held so far into it, and unmaps the old one.
 * Append grows it to at least twice its capacity when needed.
 */
#include "SampleStore.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace chromaprint {

namespace {

void Unmap(int16_t* pSamples, size_t uiCapacity) {
    if (pSamples != nullptr) {
        ::munmap(pSamples, uiCapacity * sizeof(int16_t));
    }
}

} // namespace

SampleStore::~SampleStore() {
    Unmap(m_pSamples, m_uiCapacity);
}

bool SampleStore::Reserve(size_t uiCount) {
    if (uiCount <= m_uiCapacity) {
        return true;
    }
    // MAP_POPULATE faults in every page now; on failure the old mapping and its samples stay as
    // they were.
    void* pMapped = ::mmap(nullptr, uiCount * sizeof(int16_t), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pMapped == MAP_FAILED) {
        return false;
    }
    auto* pSamples = static_cast<int16_t*>(pMapped);
    if (m_uiSize > 0) {
        std::memcpy(pSamples, m_pSamples, m_uiSize * sizeof(int16_t));
    }
    Unmap(m_pSamples, m_uiCapacity);
    m_pSamples = pSamples;
    m_uiCapacity = uiCount;
    return true;
}

bool SampleStore::Append(const int16_t* pSamples, size_t uiCount) {
    if (m_uiSize + uiCount > m_uiCapacity &&
        !Reserve(std::max(m_uiSize + uiCount, 2 * m_uiCapacity))) {
        return false;
    }
    std::memcpy(m_pSamples + m_uiSize, pSamples, uiCount * sizeof(int16_t));
    m_uiSize += uiCount;
    return true;
}

} // namespace chromaprint

// Growing storage of 16-bit samples whose memory is mapped and faulted in at once, in large steps:
// faulting pages in one by one as they are first written costs far more, above all while other
// threads of the process run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chromaprint {

class SampleStore {
public:
    SampleStore() = default;
    ~SampleStore();

    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // Makes room for at least uiCount samples in all; false when the memory cannot be had.
    bool Reserve(size_t uiCount);
    // Appends, making room in steps of at least double the size; false as Reserve.
    bool Append(const int16_t* pSamples, size_t uiCount);

    const int16_t* Data() const { return m_pSamples; }
    size_t Size() const { return m_uiSize; }

private:
    int16_t* m_pSamples = nullptr;
    size_t m_uiSize = 0;
    size_t m_uiCapacity = 0;
};

} // namespace chromaprint

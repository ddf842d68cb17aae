// Media bytes held in memory, opened for demuxing through a custom FFmpeg I/O context: lets the
// audio reader's fuzz target feed each input without a file.
#pragma once

#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVIOContext;

namespace soundalign {

class MemoryMediaInput {
public:
    // The bytes are not copied: they must outlive every read of the opened input.
    MemoryMediaInput(const uint8_t* pData, size_t uiSize);
    // Frees the I/O context; the input opened on it must be closed first.
    ~MemoryMediaInput();

    MemoryMediaInput(const MemoryMediaInput&) = delete;
    MemoryMediaInput& operator=(const MemoryMediaInput&) = delete;

    // Opens the bytes for demuxing, format probed as for a file. Nothing inside the media may
    // open anything else: bytes in memory have no folder for a reference to resolve against.
    // Returns FFmpeg's result: 0 with *ppContext owning the opened input, or a negative error
    // code with *ppContext null. Call at most once.
    int Open(AVFormatContext** ppContext);

private:
    static int ReadPacket(void* pOpaque, uint8_t* pBuffer, int iSize);
    static int64_t Seek(void* pOpaque, int64_t iOffset, int iWhence);

    const uint8_t* m_pData;
    size_t m_uiSize;
    size_t m_uiPosition = 0;
    AVIOContext* m_pIoContext = nullptr;
};

} // namespace soundalign

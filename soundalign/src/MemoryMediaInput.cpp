#include "MemoryMediaInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace soundalign {

namespace {

// FFmpeg's usual read-ahead buffer; FFmpeg may replace it, and frees whichever it holds last.
constexpr int kIoBufferSize = 32768;
// Nested opens (playlists, references, segments) are refused: by the input's own open callback,
// and, for demuxers that open a nested input of their own, which inherits only the whitelist, by
// a whitelist that names no existing protocol.
constexpr const char* kNoProtocol = "none";

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

} // namespace

MemoryMediaInput::MemoryMediaInput(const uint8_t* pData, size_t uiSize)
    : m_pData(pData), m_uiSize(uiSize) {}

MemoryMediaInput::~MemoryMediaInput() {
    if (m_pIoContext != nullptr) {
        av_freep(&m_pIoContext->buffer);
        avio_context_free(&m_pIoContext);
    }
}

int MemoryMediaInput::ReadPacket(void* pOpaque, uint8_t* pBuffer, int iSize) {
    auto& tInput = *static_cast<MemoryMediaInput*>(pOpaque);
    const size_t uiLeft = tInput.m_uiSize - tInput.m_uiPosition;
    if (uiLeft == 0) {
        return AVERROR_EOF;
    }
    const size_t uiCount = std::min(uiLeft, static_cast<size_t>(iSize));
    std::memcpy(pBuffer, tInput.m_pData + tInput.m_uiPosition, uiCount);
    tInput.m_uiPosition += uiCount;
    return static_cast<int>(uiCount);
}

int64_t MemoryMediaInput::Seek(void* pOpaque, int64_t iOffset, int iWhence) {
    auto& tInput = *static_cast<MemoryMediaInput*>(pOpaque);
    const auto iSize = static_cast<int64_t>(tInput.m_uiSize);
    int64_t iBase = 0;
    switch (iWhence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return iSize;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        iBase = static_cast<int64_t>(tInput.m_uiPosition);
        break;
    case SEEK_END:
        iBase = iSize;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Offsets come from the media itself: refuse any that would overflow or leave the bytes.
    if (iOffset < -iBase || iOffset > iSize - iBase) {
        return AVERROR(EINVAL);
    }
    tInput.m_uiPosition = static_cast<size_t>(iBase + iOffset);
    return iBase + iOffset;
}

int MemoryMediaInput::Open(AVFormatContext** ppContext) {
    *ppContext = nullptr;
    auto* pBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (pBuffer == nullptr) {
        return AVERROR(ENOMEM);
    }
    m_pIoContext = avio_alloc_context(pBuffer, kIoBufferSize, 0, this, &ReadPacket, nullptr, &Seek);
    AVFormatContext* pContext = m_pIoContext != nullptr ? avformat_alloc_context() : nullptr;
    if (pContext == nullptr) {
        if (m_pIoContext == nullptr) {
            av_free(pBuffer);
        }
        return AVERROR(ENOMEM);
    }
    pContext->pb = m_pIoContext;
    pContext->io_open = &RefuseNestedOpen;
    AVDictionary* pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", kNoProtocol, 0);
    // On failure avformat_open_input frees the context (but not the custom I/O context).
    const int iResult = avformat_open_input(&pContext, "", nullptr, &pOptions);
    av_dict_free(&pOptions);
    *ppContext = pContext;
    return iResult;
}

} // namespace soundalign

// What the reader needs to know of a codec beyond what the decoder says of itself.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace chromaprint {

// Uncompressed PCM of any sample layout: each frame is its samples, with nothing carried over.
inline bool IsPlainPcm(AVCodecID eCodec) {
    return eCodec >= AV_CODEC_ID_PCM_S16LE && eCodec < AV_CODEC_ID_ADPCM_IMA_QT;
}

} // namespace chromaprint

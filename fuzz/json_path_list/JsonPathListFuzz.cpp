// Feeds arbitrary bytes to the JSON path-list reader, which scripts reach with text of their own.
#include "soundalign/CJsonDocuments.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* a_pData, size_t a_uiSize) {
    const std::string sText(reinterpret_cast<const char*>(a_pData), a_uiSize);
    soundalign::CJsonDocuments().GetFilePathListFromJson(sText);
    return 0;
}

// The JSON texts the engine writes for its callers (media information, synchronisation results
// and analytics) and the file-path lists it reads from them.
#pragma once

#include "soundalign/SoundalignTypes.h"

#include <string>

namespace soundalign {

// Stateless; the engine owns one. Documents are written in Qt's indented form with sorted keys,
// as UTF-8.
class CJsonDocuments {
public:
    // One object with the eleven media-information keys.
    std::string GetJson(const MediaInfo& a_tMediaInfo) const;
    // An array with one object per result, in list order.
    std::string GetJson(const VideoSynchronizationResultList& a_tResults) const;
    // An array with one object per analysed pair, in list order.
    std::string GetJson(const AnalyticsInfoList& a_tAnalytics) const;

    // The strings of a top-level JSON array, in order. Text that is not a JSON array gives an
    // empty list; an element that is not a string gives an empty path. Never fails.
    FilePathList GetFilePathListFromJson(const std::string& a_sJson) const;
};

} // namespace soundalign

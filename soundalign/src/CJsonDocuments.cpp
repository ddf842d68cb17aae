/*
 * Converts the library's result structures into indented JSON text with Qt's JSON classes, and
 * reads a JSON array of file paths back into a list. Each GetJson overload builds one QJsonObject
 * per item with fixed key names, and the two list overloads wrap those objects in a top-level
 * array.
 */
#include "soundalign/CJsonDocuments.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace soundalign {

namespace {

// The bytes are taken as UTF-8, as QString::fromStdString does.
QString Utf8(const std::string& a_sText) {
    return QString::fromStdString(a_sText);
}

std::string ToText(const QJsonDocument& a_tDocument) {
    return a_tDocument.toJson().toStdString();
}

} // namespace

std::string CJsonDocuments::GetJson(const MediaInfo& a_tMediaInfo) const {
    QJsonObject tObject;
    // Unsigned and 64-bit sizes are widened to qint64 because QJsonValue has no unsigned
    // constructor. JSON numbers are held as doubles, so values beyond 2^53 lose precision.
    tObject.insert("durationInMillis", static_cast<qint64>(a_tMediaInfo.uiDurationInMillis));
    tObject.insert("fileSizeInBytes", static_cast<qint64>(a_tMediaInfo.i64FileSizeInBytes));
    tObject.insert("videoWidth", a_tMediaInfo.iVideoWidth);
    tObject.insert("videoHeight", a_tMediaInfo.iVideoHeight);
    tObject.insert("frameRateInFps", a_tMediaInfo.dFrameRateInFps);
    tObject.insert("audioChannels", a_tMediaInfo.iAudioChannels);
    tObject.insert("audioSamplingRateInHz", a_tMediaInfo.iAudioSamplingRateInHz);
    tObject.insert("timeCode", Utf8(a_tMediaInfo.sTimeCode));
    tObject.insert("containerName", Utf8(a_tMediaInfo.sContainerName));
    tObject.insert("videoCodecName", Utf8(a_tMediaInfo.sVideoCodecName));
    tObject.insert("audioCodecName", Utf8(a_tMediaInfo.sAudioCodecName));
    return ToText(QJsonDocument(tObject));
}

std::string CJsonDocuments::GetJson(const VideoSynchronizationResultList& a_tResults) const {
    QJsonArray tArray;
    for (const auto& tResult : a_tResults) {
        QJsonObject tObject;
        tObject.insert("filePathNativeClip", Utf8(tResult.sFilePathNativeClip));
        tObject.insert("filePathStudioClip", Utf8(tResult.sFilePathStudioClip));
        tObject.insert("offsetInMillis", tResult.iOffsetInMillis);
        tArray.append(tObject);
    }
    return ToText(QJsonDocument(tArray));
}

std::string CJsonDocuments::GetJson(const AnalyticsInfoList& a_tAnalytics) const {
    QJsonArray tArray;
    for (const auto& tRecord : a_tAnalytics) {
        QJsonObject tObject;
        tObject.insert("filePathNativeClip", Utf8(tRecord.sFilePathNativeClip));
        tObject.insert("filePathStudioClip", Utf8(tRecord.sFilePathStudioClip));
        tObject.insert("maxLengthToMatch", static_cast<qint64>(tRecord.uiMaxLengthToMatch));
        tObject.insert("minBitErrorCount", static_cast<qint64>(tRecord.uiMinBitErrorCount));
        tObject.insert("averageBitErrorCount", static_cast<qint64>(tRecord.uiAverageBitErrorCount));
        tObject.insert("isMatchFound", tRecord.bIsMatchFound);
        tArray.append(tObject);
    }
    return ToText(QJsonDocument(tArray));
}

// Input that is not valid JSON, or whose top level is not an array, gives an empty list. An
// element that is not a string becomes an empty path rather than being skipped.
FilePathList CJsonDocuments::GetFilePathListFromJson(const std::string& a_sJson) const {
    FilePathList tPaths;
    const QJsonDocument tDocument = QJsonDocument::fromJson(QByteArray::fromStdString(a_sJson));
    for (const QJsonValue& tElement : tDocument.array()) {
        tPaths.push_back(tElement.toString().toStdString());
    }
    return tPaths;
}

} // namespace soundalign

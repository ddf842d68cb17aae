/*
 * Parses each reply as JSON anew on every call and reads one field. Invalid JSON or a non-object
 * gives an empty object, so the fields read as false, empty or zero.
 */
#include "ReplyFields.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillo_host {
namespace {

QJsonObject replyObject(const std::string& reply) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
}

} // namespace

bool isResultAvailable(const std::string& reply) {
    return replyObject(reply).value("isResultAvailable").toBool();
}

std::string replyStatus(const std::string& reply) {
    return replyObject(reply).value("status").toString().toStdString();
}

ProgressCounts progressCounts(const std::string& reply) {
    const QJsonObject object = replyObject(reply);
    return {object.value("completedSyncRequests").toVariant().toLongLong(),
            object.value("totalSyncRequests").toVariant().toLongLong()};
}

} // namespace quillo_host

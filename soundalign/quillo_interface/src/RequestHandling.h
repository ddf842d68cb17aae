// The frame the polls share: a reply built from the shared state under its mutex. Request
// functions that write lines keep their frame inline, since each line names the function that
// wrote it.
#pragma once

#include "InterfaceState.h"
#include "ReplyText.h"

#include "quillo_interface/QuilloAbi.h"

#include <QJsonObject>

#include <mutex>

// Writes the reply that `fill` builds while holding the shared state's mutex into `result`.
template <typename Fill>
QLLong WriteStateReply(TaggedData_s* result, const Fill& fill) {
    QJsonObject reply;
    {
        std::lock_guard<std::mutex> lock(g_tGlobalVariableProtector);
        fill(reply);
    }
    WriteReply(result, reply);
    return QL_SUCCESS;
}

// Answers a poll that reads no arguments with the reply `fill` builds from the shared state;
// QL_BAD_ARGUMENTS when there is no result record.
template <typename Fill>
QLLong HandlePoll(TaggedData_s* result, const Fill& fill) {
    if (result == nullptr) {
        return QL_BAD_ARGUMENTS;
    }
    try {
        return WriteStateReply(result, fill);
    } catch (...) {
        return QL_NOT_AVAILABLE; // nothing may be thrown to the host
    }
}

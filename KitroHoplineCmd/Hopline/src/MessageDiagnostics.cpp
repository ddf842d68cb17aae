// The diagnostics records of one message: path, flag, label and value, each followed by ";",
// then a line feed.
#include "Hopline/Message.h"

#include "VoObjects/DiagnosticsRecord.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <cstdio>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

// Writes one record; `closed` false leaves out the ";" after the value.
void appendRecord(SoString& out, const SoString& path, const char* flag, const char* label,
                  const SoString& value, bool closed = true) {
    out.append(path);
    out.append(';');
    out.append(flag);
    out.append(';');
    out.append(label);
    out.append(';');
    appendRecordValue(out, value);
    if (closed) {
        out.append(';');
    }
    out.append('\n');
}

SoString childPath(const SoString& base, const char* child) {
    SoString path(base);
    path.append(child);
    return path;
}

SoString orUndefined(const SoString& value) {
    return value.isEmpty() ? SoString("undefined") : value;
}

SoString decimal(int32_t value) {
    SoString text;
    text.appendUnsigned(static_cast<uint32_t>(value));
    return text;
}

SoString replyField(int32_t value) {
    return value == -1 ? SoString("undefined") : decimal(value);
}

} // namespace

void Message::diagnostics(SoString& out, const char* basePath) const {
    ObjectLock guard(*this);
    SoString base(basePath);
    base.append("/msg");
    base.append(decimal(serial));

    SoString heading("msg[");
    heading.append(timeStamp(timestamp));
    heading.append(']');
    char padded[16];
    std::snprintf(padded, sizeof padded, "%08u", static_cast<uint32_t>(serial));
    appendRecord(out, base, "1", heading.data(), SoString(padded));

    appendRecord(out, childPath(base, "/version"), "0", "@HL>Version", version_);
    appendRecord(out, childPath(base, "/target"), "0", "Target", target);
    appendRecord(out, childPath(base, "/sender"), "0", "Sender", sender);
    appendRecord(out, childPath(base, "/senderid"), "0", "Sender-ID", senderId());
    appendRecord(out, childPath(base, "/timeout"), "0", "Timeout",
                 timeout == 0 ? SoString("undefined") : timeStamp(timestamp + timeout));
    appendRecord(out, childPath(base, "/type"), "0", "Type", orUndefined(type));
    if (responseRequest.isEmpty()) {
        appendRecord(out, childPath(base, "/request"), "0", "Response-Request",
                     SoString("undefined"));
    } else {
        appendRecord(out, childPath(base, "/request"), "0", "Response-Request", responseRequest,
                     false);
    }

    const SoString headersPath = childPath(base, "/headers");
    if (headers_.empty()) {
        appendRecord(out, headersPath, "0", "Headers", SoString("(no headers)"));
    } else {
        appendRecord(out, headersPath, "1", "Headers", SoString());
        for (auto header = headers_.rbegin(); header != headers_.rend(); ++header) {
            SoString path(headersPath);
            path.append('/');
            path.append(header->name());
            appendRecord(out, path, "0", header->name(),
                         SoString(header->value(), static_cast<int32_t>(header->valueLength())));
        }
    }

    appendRecord(out, childPath(base, "/timestamp"), "0", "Timestamp",
                 timestamp == 0 ? SoString("undefined") : timeStamp(timestamp));
    appendRecord(out, childPath(base, "/serialnumber"), "0", "Serial-Number", decimal(serial));
    appendRecord(out, childPath(base, "/received"), "0", "Received", replyField(received));
    appendRecord(out, childPath(base, "/result"), "0", "Result", replyField(result));
    appendRecord(out, childPath(base, "/error"), "0", "Error", replyField(error));

    const SoString bodyPath = childPath(base, "/body");
    if (body.isEmpty()) {
        appendRecord(out, bodyPath, "0", "Body", SoString("(empty)"));
        return;
    }
    SoString size;
    size.appendUnsigned(static_cast<uint32_t>(body.length()));
    size.append(" bytes");
    appendRecord(out, bodyPath, "1", "Body", size);
    const char* lineEnd = std::strchr(body.data(), '\n');
    const SoString firstLine(body.data(), lineEnd == nullptr
                                              ? body.length()
                                              : static_cast<int32_t>(lineEnd - body.data()));
    appendRecord(out, childPath(bodyPath, "/text"), "0", "Text", firstLine, false);
}

} // namespace VoObjects::Hopline

// The diagnostics records of one message: path, flag, label and value, each followed by ";",
// then a line feed.
#include "Hopline/Message.h"

#include "VoObjects/DiagnosticsRecord.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace VoObjects::Hopline {

namespace {

// Carries the explicit length, so the text need not end at a NUL.
std::string_view view(const SoString& text) {
    return std::string_view(text.data(), static_cast<size_t>(text.length()));
}

// Writes one record; `closed` false leaves out the ";" after the value.
void appendRecord(std::string& out, const SoString& path, const char* flag, const char* label,
                  const SoString& value, bool closed = true) {
    // The record is path, flag and label, each followed by ";", then the value.
    out.append(view(path)).append(1, ';').append(flag).append(1, ';').append(label).append(1, ';');
    appendRecordValue(out, view(value));
    if (closed) {
        out.append(1, ';');
    }
    out.append(1, '\n');
}

SoString childPath(const SoString& base, const char* child) {
    SoString path(base);
    path.append(child);
    return path;
}

SoString orUndefined(const SoString& value) {
    return value.isEmpty() ? SoString("undefined") : value;
}

// The value is cast to unsigned, so a serial of -1 prints as 4294967295.
SoString decimal(int32_t value) {
    SoString text;
    text.appendUnsigned(static_cast<uint32_t>(value));
    return text;
}

// -1 marks a reply field as unset, and that case shows as "undefined" rather than 4294967295.
SoString replyField(int32_t value) {
    return value == -1 ? SoString("undefined") : decimal(value);
}

} // namespace

// The lock is held only while the records are built; appending to `out` happens after it is
// released.
void Message::diagnostics(SoString& out, const char* basePath) const {
    // Gathered apart and appended once: a text grows by small steps, so appending the records of
    // many headers one by one would copy it over and over.
    std::string records;
    {
        ObjectLock guard(*this);
        writeDiagnostics(records, basePath);
    }
    out.append(records.data(), static_cast<int32_t>(records.size()));
}

// With basePath "/q" and serial 7, the records sit under "/q/msg7", and the first one carries the
// label "msg[" + stamp + "]" and the value "00000007".
void Message::writeDiagnostics(std::string& out, const char* basePath) const {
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
    // Shows the moment of expiry, the stamp plus the time-out, rather than the time-out's length.
    appendRecord(out, childPath(base, "/timeout"), "0", "Timeout",
                 timeout == 0 ? SoString("undefined") : timeStamp(timestamp + timeout));
    appendRecord(out, childPath(base, "/type"), "0", "Type", orUndefined(type));
    if (responseRequest.isEmpty()) {
        appendRecord(out, childPath(base, "/request"), "0", "Response-Request",
                     SoString("undefined"));
    } else {
        // A set Response-Request is written without the closing ";".
        appendRecord(out, childPath(base, "/request"), "0", "Response-Request", responseRequest,
                     false);
    }

    const SoString headersPath = childPath(base, "/headers");
    // With no headers a single record with flag "0" is written; otherwise a "1" record comes
    // first, followed by one record per header.
    if (headers_.empty()) {
        appendRecord(out, headersPath, "0", "Headers", SoString("(no headers)"));
    } else {
        appendRecord(out, headersPath, "1", "Headers", SoString());
        // Walks from the newest header to the oldest, each under its own name below "/headers".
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
    // The size is given in bytes: the body's full length, not just the part shown.
    size.appendUnsigned(static_cast<uint32_t>(body.length()));
    size.append(" bytes");
    appendRecord(out, bodyPath, "1", "Body", size);
    // Only the first line of the body is shown; for "ab\ncd" the text is "ab", written without the
    // closing ";".
    const char* lineEnd = std::strchr(body.data(), '\n');
    const SoString firstLine(body.data(), lineEnd == nullptr
                                              ? body.length()
                                              : static_cast<int32_t>(lineEnd - body.data()));
    appendRecord(out, childPath(bodyPath, "/text"), "0", "Text", firstLine, false);
}

} // namespace VoObjects::Hopline

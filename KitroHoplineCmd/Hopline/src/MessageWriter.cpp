// The wire text of a message and its signed form.
#include "Hopline/Message.h"

#include "Hopline/MessageGlobals.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <cstring>
#include <initializer_list>

namespace VoObjects::Hopline {

namespace {

bool holdsLineFeed(const SoString& text) {
    return std::strchr(text.data(), '\n') != nullptr;
}

// Custom headers bearing a reserved name are protected by a prefix, except in the versions
// whose readers know no prefix.
bool protectsReservedNames(const SoString& version) {
    return !(version.isEmpty() || version == "1.0" || version == "2.0");
}

void appendLine(SoString& out, const char* name, const SoString& value) {
    out.append(name);
    out.append(':');
    out.append(value);
    out.append('\n');
}

void appendNumberLine(SoString& out, const char* nameAndColon, uint32_t value) {
    out.append(nameAndColon);
    out.appendUnsigned(value);
    out.append('\n');
}

} // namespace

bool Message::linesAreWhole() const {
    for (const SoString* value : {&version_, &target, &sender, &type, &responseRequest}) {
        if (holdsLineFeed(*value)) {
            return false;
        }
    }
    for (const Header* header = headers_; header != nullptr; header = header->next) {
        if (std::strpbrk(header->name.data(), ":\n") != nullptr || holdsLineFeed(header->value)) {
            return false;
        }
    }
    return true;
}

bool Message::writeText(SoString& out) const {
    ObjectLock guard(*this);
    out.assign("", 0);
    if (!linesAreWhole()) {
        return false;
    }
    appendLine(out, "@HL>Version", version_);
    if (target.isEmpty()) {
        return false;
    }
    appendLine(out, "Target", target);
    if (sender.isEmpty()) {
        out.append("Sender:");
        return false;
    }
    appendLine(out, "Sender", sender);
    appendLine(out, "Sender-ID", senderId());
    if (timeout != 0) {
        appendNumberLine(out, "Timeout:", static_cast<uint32_t>(timeout));
    }
    if (!type.isEmpty()) {
        appendLine(out, "Type", type);
    }
    if (!responseRequest.isEmpty()) {
        appendLine(out, "Response-Request", responseRequest);
    }
    const bool protect = protectsReservedNames(version_);
    for (const Header* header = headers_; header != nullptr; header = header->next) {
        if (protect && isReservedHeaderName(header->name.data())) {
            out.append("@HDR>");
        }
        appendLine(out, header->name.data(), header->value);
    }
    // Numbers travel as 32-bit unsigned decimals: 64-bit values as their low half.
    appendNumberLine(out, "Timestamp: ", static_cast<uint32_t>(nowSeconds()));
    appendNumberLine(out, "Serial-Number:", static_cast<uint32_t>(serial));
    const struct {
        const char* nameAndColon;
        int32_t value;
    } replyLines[] = {{"Received:", received}, {"Result:", result}, {"Error:", error}};
    for (const auto& line : replyLines) {
        if (line.value != -1) {
            appendNumberLine(out, line.nameAndColon, static_cast<uint32_t>(line.value));
        }
    }
    appendNumberLine(out, "Content-Length:", static_cast<uint32_t>(body.length()));
    out.append('\n');
    out.append(body);
    return true;
}

bool Message::toText(SoString& out) const {
    SoString text;
    if (!writeText(text)) {
        return false;
    }
    if (HoplineData::MessageGlobals::digest()) {
        appendLine(out, "@HL>MD5", userDigest(text));
    }
    out.append(text);
    return true;
}

} // namespace VoObjects::Hopline

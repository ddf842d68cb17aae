// The wire text of a message and its signed form.
#include "Hopline/Message.h"

#include "Hopline/MessageGlobals.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

namespace VoObjects::Hopline {

namespace {

bool holdsLineFeed(std::string_view text) {
    return text.find('\n') != std::string_view::npos;
}

std::string_view view(const SoString& text) {
    return std::string_view(text.data(), static_cast<size_t>(text.length()));
}

// Custom headers bearing a reserved name are protected by a prefix, except in the versions
// whose readers know no prefix.
bool protectsReservedNames(const SoString& version) {
    return !(version.isEmpty() || version == "1.0" || version == "2.0");
}

void appendLine(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append(1, ':').append(value).append(1, '\n');
}

void appendNumberLine(std::string& out, const char* nameAndColon, uint32_t value) {
    out.append(nameAndColon).append(std::to_string(value)).append(1, '\n');
}

// The longest text a string holds: its buffer must fit in 32 bits, with room to grow by a step.
constexpr size_t kLongestText = static_cast<size_t>(std::numeric_limits<int32_t>::max()) - 128;

// The longest line of a number: its name and colon, ten digits and a line feed.
constexpr size_t kNumberLineBound = 32;

} // namespace

bool Message::linesAreWhole() const {
    for (const SoString* value : {&version_, &target, &sender, &type, &responseRequest}) {
        if (holdsLineFeed(view(*value))) {
            return false;
        }
    }
    for (const Header& header : headers_) {
        if (header.nameView().find_first_of(":\n") != std::string_view::npos ||
            holdsLineFeed(header.valueView())) {
            return false;
        }
    }
    return true;
}

size_t Message::wireSizeBound() const {
    size_t size = 0;
    for (const SoString* value : {&version_, &target, &sender, &type, &responseRequest}) {
        size += kNumberLineBound + static_cast<size_t>(value->length());
    }
    size += kNumberLineBound + static_cast<size_t>(senderId().length());
    for (const Header& header : headers_) {
        // The name, a protecting prefix, the colon, the value and the line feed.
        size += header.nameLength() + header.valueLength() + 8;
    }
    return size + 7 * kNumberLineBound + 1 + static_cast<size_t>(body.length());
}

bool Message::writeWire(std::string& out) const {
    if (!linesAreWhole()) {
        return false;
    }
    out.reserve(wireSizeBound());
    appendLine(out, "@HL>Version", view(version_));
    if (target.isEmpty()) {
        return false;
    }
    appendLine(out, "Target", view(target));
    if (sender.isEmpty()) {
        out.append("Sender:");
        return false;
    }
    appendLine(out, "Sender", view(sender));
    appendLine(out, "Sender-ID", view(senderId()));
    if (timeout != 0) {
        appendNumberLine(out, "Timeout:", static_cast<uint32_t>(timeout));
    }
    if (!type.isEmpty()) {
        appendLine(out, "Type", view(type));
    }
    if (!responseRequest.isEmpty()) {
        appendLine(out, "Response-Request", view(responseRequest));
    }
    const bool protect = protectsReservedNames(version_);
    for (auto header = headers_.rbegin(); header != headers_.rend(); ++header) {
        if (protect && isReservedHeaderName(header->name())) {
            out.append("@HDR>");
        }
        appendLine(out, header->nameView(), header->valueView());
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
    out.append(1, '\n');
    out.append(view(body));
    return true;
}

bool Message::writeText(SoString& out) const {
    std::string wire;
    bool written = false;
    {
        ObjectLock guard(*this);
        written = writeWire(wire);
    }
    if (wire.size() > kLongestText) {
        out.assign("", 0);
        return false;
    }
    // One assignment: the text gets its buffer once, whatever its length.
    out.assign(wire.data(), static_cast<int32_t>(wire.size()));
    return written;
}

bool Message::toText(SoString& out) const {
    SoString text;
    if (!writeText(text)) {
        return false;
    }
    if (HoplineData::MessageGlobals::digest()) {
        const SoString digest = userDigest(text);
        out.append("@HL>MD5:");
        out.append(digest);
        out.append('\n');
    }
    out.append(text);
    return true;
}

} // namespace VoObjects::Hopline

// Reading a message back from received text, with the digest check of its signed part.
#include "Hopline/Message.h"

#include "HeaderNameIndex.h"
#include "Hopline/MessageGlobals.h"
#include "VoObjects/HoplineIds.h"
#include "VoObjects/HoplineSystem.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kProtectionPrefix = "@HDR>";

// An unsigned 32-bit decimal: leading blanks skipped, reading stops at the first non-digit;
// larger values keep their low 32 bits, so every number the writer puts out reads back the same.
uint32_t readUnsigned32(std::string_view value) {
    size_t at = 0;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) {
        ++at;
    }
    uint32_t number = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        number = number * 10u + static_cast<uint32_t>(value[at] - '0');
    }
    return number;
}

void assignTo(SoString& field, std::string_view value) {
    field.assign(value.data(), static_cast<int32_t>(value.size()));
}

// Puts the reply word into the type when a reply field is set, moving its serial over.
void applyReplyWord(Message& message, int32_t& field, const char* word) {
    if (field == -1) {
        return;
    }
    message.serial = field;
    field = -1;
    if (message.type == word) {
        return;
    }
    SoString type(word);
    if (message.hasCustomType()) {
        type.append(message.type);
    }
    message.type = type;
}

} // namespace

void Message::setParsedHeader(HeaderNameIndex& byName, std::string_view name,
                              std::string_view value) {
    if (name.empty()) {
        return;
    }
    const int64_t known = byName.find(name);
    if (known >= 0) {
        headers_[static_cast<size_t>(known)].setValue(value);
        return;
    }
    headers_.emplace_back(name, value);
    byName.addLast();
}

void Message::resetForParse() {
    const int64_t keptTimestamp = timestamp;
    headers_.clear();
    headers_.shrink_to_fit();
    target.assign("", 0);
    sender.assign("", 0);
    timeout = 0;
    type.assign("Quillo");
    responseRequest.assign("", 0);
    contentLength = 0;
    serial = 0;
    received = -1;
    result = -1;
    error = -1;
    body.assign("", 0);
    timestamp = keptTimestamp;
    version_.assign("1.0");
    digestState_.assign("NODIGEST");
}

const char* Message::parse(const char* text) {
    ObjectLock guard(*this);
    resetForParse();
    if (text == nullptr) {
        return text;
    }
    const char* position = text;
    const char* coveredStart = text; // where the signed part begins
    bool stripProtection = true;
    bool digestLineSeen = false;
    SoString receivedDigest;
    HeaderNameIndex customHeaders(headers_);

    while (*position != '\0') {
        if (*position == '\n') {
            ++position;
            break;
        }
        // The name runs to the first ":" (a line feed does not end it), the value to the next
        // line feed. A text that ends inside either gives a last header of what was read.
        const char* colon = std::strchr(position, ':');
        const char* nameEnd = colon != nullptr ? colon : position + std::strlen(position);
        const std::string_view name(position, static_cast<size_t>(nameEnd - position));
        std::string_view value;
        bool textEnded = colon == nullptr;
        if (colon != nullptr) {
            const char* lineEnd = std::strchr(colon + 1, '\n');
            const char* valueEnd =
                lineEnd != nullptr ? lineEnd : colon + 1 + std::strlen(colon + 1);
            value = std::string_view(colon + 1, static_cast<size_t>(valueEnd - colon - 1));
            textEnded = lineEnd == nullptr;
            position = lineEnd != nullptr ? lineEnd + 1 : valueEnd;
        } else {
            position = nameEnd;
        }

        if (name == "Version") {
            version_.assign("@HL>");
            version_.append(value.data(), static_cast<int32_t>(value.size()));
        } else if (name == "@HL>Version") {
            assignTo(version_, value);
            if (value.empty() || value == "1.0" || value == "2.0") {
                stripProtection = false;
            }
        } else if (name == "Sender") {
            assignTo(sender, value);
        } else if (name == "Target") {
            assignTo(target, value);
        } else if (name == "Type") {
            assignTo(type, value);
        } else if (name == "Response-Request") {
            assignTo(responseRequest, value);
        } else if (name == "Timeout") {
            timeout = readUnsigned32(value);
        } else if (name == "Timestamp") {
            timestamp = readUnsigned32(value);
        } else if (name == "Content-Length") {
            contentLength = readUnsigned32(value);
        } else if (name == "Serial-Number") {
            serial = static_cast<int32_t>(readUnsigned32(value));
        } else if (name == "Received") {
            received = static_cast<int32_t>(readUnsigned32(value));
        } else if (name == "Result") {
            result = static_cast<int32_t>(readUnsigned32(value));
        } else if (name == "Error") {
            error = static_cast<int32_t>(readUnsigned32(value));
        } else if (name == "@HL>Digest") {
            // Another signing scheme: its value is not checked, and MD5 lines after it are not
            // taken.
            digestLineSeen = true;
            coveredStart = position;
        } else if (name == "@HL>MD5") {
            if (!digestLineSeen) {
                assignTo(receivedDigest, value);
                coveredStart = position;
            }
        } else {
            const bool prefixed =
                name.compare(0, std::strlen(kProtectionPrefix), kProtectionPrefix) == 0;
            setParsedHeader(
                customHeaders,
                stripProtection && prefixed ? name.substr(std::strlen(kProtectionPrefix)) : name,
                value);
        }
        if (textEnded) {
            break;
        }
    }
    // The list grew by doubling; what it keeps is what the text asked for.
    headers_.shrink_to_fit();

    const size_t bodyLength = ::strnlen(position, contentLength);
    body.assign(position, static_cast<int32_t>(bodyLength));
    position += bodyLength;

    if (HoplineData::MessageGlobals::authentication()) {
        digestState_.assign("");
        if (!receivedDigest.isEmpty()) {
            const ptrdiff_t covered = position - coveredStart;
            const bool matches =
                covered <= std::numeric_limits<int32_t>::max() &&
                digestsEqual(userDigest(SoString(coveredStart, static_cast<int32_t>(covered))),
                             receivedDigest);
            if (!matches) {
                digestState_.assign("REJECTED");
            }
        }
    }

    while (*position == '\n') {
        ++position;
    }
    if (timeout > 0 && timestamp == 0) {
        timestamp = nowSeconds();
    }
    if (type != "debug") {
        applyReplyWord(*this, received, "Received");
        applyReplyWord(*this, result, "Result");
        applyReplyWord(*this, error, "Error");
    }
    return position;
}

} // namespace VoObjects::Hopline

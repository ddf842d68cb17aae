/*
 * Keeps a message's custom headers and answers simple questions about the message. Each Header
 * stores its name and value in one string, split by a NUL, so the name can be read as a C string.
 * The public header calls take the message's own lock and find a name by searching from the newest
 * entry back. Expiry compares the stamp plus the time-out with the clock, and rejection depends on
 * the process-wide authentication switch.
 */
#include "Hopline/Message.h"

#include "Hopline/MessageGlobals.h"
#include "VoObjects/HoplineSystem.h"

#include <cstdio>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

// The built-in type words, in their order.
constexpr const char* kBuiltInTypes[] = {"Quillo", "Debug",  "Receive",   "Received",
                                         "Result", "Error",  "Idle",      "Timeout",
                                         "Log",    "Ignore", "Processed", "Launched"};

constexpr const char* kReservedHeaderNames[] = {
    "Sender",           "Sender-ID", "Target",         "Timeout",       "Type",
    "Response-Request", "Timestamp", "Content-Length", "Serial-Number", "Received",
    "Result",           "Error",     "Error-Code",     "@HL>Version"};

} // namespace

// A null name is never reserved; every other name is matched exactly, case included, against the
// whole list.
bool isReservedHeaderName(const char* name) {
    if (name == nullptr) {
        return false;
    }
    for (const char* reserved : kReservedHeaderNames) {
        if (std::strcmp(name, reserved) == 0) {
            return true;
        }
    }
    return false;
}

Header::Header(std::string_view name, std::string_view value) {
    text_.reserve(name.size() + 1 + value.size());
    text_.append(name).append(1, '\0').append(value);
}

// strlen stops at the NUL separator, so this is the name's length; the value starts one byte after
// it.
size_t Header::nameLength() const {
    return std::strlen(text_.c_str());
}

// Everything after the separator is replaced, so a longer or shorter value both fit; the name is
// kept.
void Header::setValue(std::string_view value) {
    text_.replace(nameLength() + 1, std::string::npos, value);
}

// A new message is a "Quillo" stamped with the current time.
Message::Message()
    : type("Quillo"), timestamp(nowSeconds()), version_(kMessageVersion), digestState_() {}

Message::Message(const Message& other)
    : SoLockable(), target(other.target), sender(other.sender), timeout(other.timeout),
      type(other.type), responseRequest(other.responseRequest), timestamp(other.timestamp),
      contentLength(other.contentLength), serial(other.serial), received(other.received),
      result(other.result), error(other.error), body(other.body), version_(other.version_),
      digestState_(other.digestState_) {
    ObjectLock guard(other);
    // Re-adding the source's headers from the head of its list reverses their order; the names
    // are unique already, so none needs looking for.
    headers_.assign(other.headers_.rbegin(), other.headers_.rend());
    // A source without a type still yields a "Quillo" copy.
    if (type.isEmpty()) {
        type.assign("Quillo");
    }
}

Message::~Message() = default;

const Header* Message::findHeader(std::string_view name) const {
    // Searched from the newest entry back; with unique names this finds the only match.
    for (auto header = headers_.rbegin(); header != headers_.rend(); ++header) {
        if (header->nameView() == name) {
            return &*header;
        }
    }
    return nullptr;
}

Header* Message::findHeader(std::string_view name) {
    // Shares the const search; the cast is sound because *this is not const here.
    return const_cast<Header*>(static_cast<const Message&>(*this).findHeader(name));
}

void Message::setHeader(const char* name, const char* value) {
    if (name == nullptr || *name == '\0') {
        return;
    }
    const std::string_view text(value != nullptr ? value : "");
    ObjectLock guard(*this);
    if (Header* existing = findHeader(name)) {
        existing->setValue(text);
        return;
    }
    headers_.emplace_back(name, text);
}

void Message::setHeader(const char* name, int32_t number) {
    // The longest int32 text, "-2147483648", takes 11 characters plus the NUL.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    setHeader(name, digits);
}

SoString Message::header(const char* name) const {
    ObjectLock guard(*this);
    // A null name is searched for as the empty name, which setHeader never stores, so it finds
    // nothing.
    const Header* header = findHeader(name != nullptr ? name : "");
    return header == nullptr
               ? SoString()
               : SoString(header->value(), static_cast<int32_t>(header->valueLength()));
}

void Message::removeHeader(const char* name) {
    ObjectLock guard(*this);
    const Header* found = findHeader(name != nullptr ? name : "");
    if (found != nullptr) {
        // The pointer's distance from data() turns the found header back into its index for erase.
        headers_.erase(headers_.begin() + (found - headers_.data()));
    }
}

int32_t Message::headerCount() const {
    ObjectLock guard(*this);
    return static_cast<int32_t>(headers_.size());
}

SoString Message::version() const {
    return version_;
}

void Message::setVersion(const char* version) {
    version_.assign(version);
}

SoString Message::digestState() const {
    return digestState_;
}

bool Message::isExpired() const {
    // For example, stamp 1000 and time-out 600 expire once the clock reaches 1600; an unstamped
    // message never expires this way.
    if (timeout > 0) {
        return timestamp > 0 && nowSeconds() >= timestamp + timeout;
    }
    // A zero time-out expires only an "Ignore" message, and at once; a negative one never expires.
    return timeout == 0 && type == "Ignore";
}

bool Message::hasCustomType() const {
    // Only an exact match with a built-in word counts, so "Resultx" is a custom type.
    for (const char* word : kBuiltInTypes) {
        if (type == word) {
            return false;
        }
    }
    return true;
}

bool Message::isRejected() const {
    // The state is only acted on while authentication is on, so switching it off accepts messages
    // already marked.
    return HoplineData::MessageGlobals::authentication() && digestState_ == "REJECTED";
}

} // namespace VoObjects::Hopline

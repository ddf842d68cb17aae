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

Message::Message()
    : type("Quillo"), timestamp(nowSeconds()), version_(kMessageVersion), digestState_() {}

Message::Message(const Message& other)
    : SoLockable(), target(other.target), sender(other.sender), timeout(other.timeout),
      type(other.type), responseRequest(other.responseRequest), timestamp(other.timestamp),
      contentLength(other.contentLength), serial(other.serial), received(other.received),
      result(other.result), error(other.error), body(other.body), version_(other.version_),
      digestState_(other.digestState_) {
    ObjectLock guard(other);
    // The source's names are unique already, so no copy needs looking for an earlier one.
    for (const Header* header = other.headers_; header != nullptr; header = header->next) {
        prependHeader(header->name.data(), header->value.data());
    }
    if (type.isEmpty()) {
        type.assign("Quillo");
    }
}

Message::~Message() {
    clearHeaders();
}

void Message::clearHeaders() {
    while (headers_ != nullptr) {
        Header* next = headers_->next;
        delete headers_;
        headers_ = next;
    }
}

Header* Message::findHeader(const char* name) const {
    for (Header* header = headers_; header != nullptr; header = header->next) {
        if (header->name == name) {
            return header;
        }
    }
    return nullptr;
}

void Message::setHeader(const char* name, const char* value) {
    if (name == nullptr || *name == '\0') {
        return;
    }
    ObjectLock guard(*this);
    if (Header* existing = findHeader(name)) {
        existing->value.assign(value);
        return;
    }
    prependHeader(name, value);
}

Header* Message::prependHeader(const char* name, const char* value) {
    auto* header = new Header;
    header->name.assign(name);
    header->value.assign(value);
    header->next = headers_;
    headers_ = header;
    return header;
}

void Message::setHeader(const char* name, int32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    setHeader(name, digits);
}

SoString Message::header(const char* name) const {
    ObjectLock guard(*this);
    const Header* header = findHeader(name);
    return header == nullptr ? SoString() : header->value;
}

void Message::removeHeader(const char* name) {
    ObjectLock guard(*this);
    for (Header** link = &headers_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->name == name) {
            Header* found = *link;
            *link = found->next;
            delete found;
            return;
        }
    }
}

int32_t Message::headerCount() const {
    ObjectLock guard(*this);
    int32_t count = 0;
    for (const Header* header = headers_; header != nullptr; header = header->next) {
        ++count;
    }
    return count;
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
    if (timeout > 0) {
        return timestamp > 0 && nowSeconds() >= timestamp + timeout;
    }
    return timeout == 0 && type == "Ignore";
}

bool Message::hasCustomType() const {
    for (const char* word : kBuiltInTypes) {
        if (type == word) {
            return false;
        }
    }
    return true;
}

bool Message::isRejected() const {
    return HoplineData::MessageGlobals::authentication() && digestState_ == "REJECTED";
}

} // namespace VoObjects::Hopline

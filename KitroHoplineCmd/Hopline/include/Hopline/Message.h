// One message between applications: addressing fields, a type word, serial numbers that tie
// replies to requests, custom headers and a text body, with its text form on the wire.
#pragma once

#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace VoObjects::Hopline {

// One custom header of a message, linked to the next.
class Header : public SoHeap {
public:
    Header* next = nullptr;
    SoString name;
    SoString value;
};

// The protocol version of a new message.
inline constexpr const char* kMessageVersion = "2.05";

// Wire text: header lines "name:value" ended by a line feed, an empty line, then the body
// (Content-Length bytes). With message digests on, an "@HL>MD5" line signing the rest comes
// first. The message's own lock guards its header list and the parser.
class Message : public SoLockable {
public:
    // A new message: type "Quillo", version "2.05", time stamp now, no reply fields.
    Message();
    // Copies every field; the copy's header list is in the opposite order. An empty type
    // becomes "Quillo".
    Message(const Message& other);
    Message& operator=(const Message&) = delete;
    ~Message() override;

    SoString target;          // specifier of the receiving endpoint
    SoString sender;          // specifier of the sending endpoint, the address for replies
    int64_t timeout = 0;      // seconds the message may wait; 0 = none
    SoString type;            // type word
    SoString responseRequest; // the notices the sender asks for ("Timeout", "Result", ...)
    int64_t timestamp = 0;    // seconds since 1970 when made or stamped
    uint32_t contentLength = 0;
    int32_t serial = 0;    // a reply carries the serial of the message it answers
    int32_t received = -1; // serial a "Received" notice acknowledges; -1 = none
    int32_t result = -1;   // serial a "Result" reply answers; -1 = none
    int32_t error = -1;    // serial an "Error" reply answers; -1 = none
    SoString body;

    // Custom headers. A null or empty name is ignored; an existing header of that name gets the
    // new value, otherwise the header is put at the head of the list.
    void setHeader(const char* name, const char* value);
    void setHeader(const char* name, int32_t number);
    // The value of the first header of that name, or the empty text.
    SoString header(const char* name) const;
    void removeHeader(const char* name);
    int32_t headerCount() const;

    SoString version() const;
    void setVersion(const char* version);
    // The digest check of the last parse: "NODIGEST" (not checked), "" (accepted) or
    // "REJECTED".
    SoString digestState() const;

    // Replaces `out` with the wire text. False, and nothing may be sent, when the target or the
    // sender is empty, or when a header line would be split: a custom header name holding ":" or
    // a line feed, or a line feed in any header value.
    bool writeText(SoString& out) const;
    // Appends the signed wire text to `out`; false (appending nothing) when writeText fails.
    bool toText(SoString& out) const;
    // Fills the message from the message at the start of the zero-terminated `text`, which may
    // hold several; returns where the next one begins (or the end). The message is first reset
    // to a new message's state, keeping only its time stamp.
    const char* parse(const char* text);

    bool isExpired() const;
    // True when the type is none of the built-in type words.
    bool hasCustomType() const;
    // True when authentication is on and the last parse found a digest that did not match.
    bool isRejected() const;
    // Appends the message's diagnostics records under basePath + "/msg" + serial.
    void diagnostics(SoString& out, const char* basePath) const;

private:
    void resetForParse();
    void clearHeaders();
    Header* findHeader(const char* name) const;
    // Puts a new header at the head of the list without looking for one of the same name.
    Header* prependHeader(const char* name, const char* value);
    // setHeader for the parser, which finds the headers it has read in `byName`.
    void setParsedHeader(std::unordered_map<std::string_view, Header*>& byName, const char* name,
                         const SoString& value);
    bool linesAreWhole() const;

    Header* headers_ = nullptr; // the most recently added first
    SoString version_;
    SoString digestState_;
};

// True for the 14 header names the message itself writes, which a custom header may only bear
// behind the prefix "@HDR>".
bool isReservedHeaderName(const char* name);

} // namespace VoObjects::Hopline

// One message between applications: addressing fields, a type word, serial numbers that tie
// replies to requests, custom headers and a text body, with its text form on the wire.
#pragma once

#include "VoObjects/SoLock.h"
#include "VoObjects/SoString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VoObjects::Hopline {

class HeaderNameIndex;

// One custom header of a message: its name and value in one text, a zero byte between them.
// Kept this compact because a received message may carry hundreds of thousands of header lines,
// and what it costs must stay a small multiple of its text.
class Header {
public:
    Header(std::string_view name, std::string_view value);

    const char* name() const { return text_.c_str(); }
    const char* value() const { return text_.c_str() + nameLength() + 1; }
    size_t nameLength() const;
    size_t valueLength() const { return text_.size() - nameLength() - 1; }
    std::string_view nameView() const { return {name(), nameLength()}; }
    std::string_view valueView() const { return {value(), valueLength()}; }
    void setValue(std::string_view value);

private:
    std::string text_;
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
    // a line feed, or a line feed in any header value. The text is sized once, so writing takes
    // time in proportion to its length however many headers there are.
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
    // setHeader for the parser, which finds the headers it has read in `byName`.
    void setParsedHeader(HeaderNameIndex& byName, std::string_view name, std::string_view value);
    // The header of that name, or null.
    const Header* findHeader(std::string_view name) const;
    Header* findHeader(std::string_view name);
    bool linesAreWhole() const;
    // The wire text as writeText gives it, built in `out`.
    bool writeWire(std::string& out) const;
    // At least the length of the wire text, so that it is sized once.
    size_t wireSizeBound() const;
    // The diagnostics records, built in `out`.
    void writeDiagnostics(std::string& out, const char* basePath) const;

    // In the order they were added: the list's head, the most recently added, is the back.
    std::vector<Header> headers_;
    SoString version_;
    SoString digestState_;
};

// True for the 14 header names the message itself writes, which a custom header may only bear
// behind the prefix "@HDR>".
bool isReservedHeaderName(const char* name);

} // namespace VoObjects::Hopline

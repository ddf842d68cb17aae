// The pieces of one log line: time text, the access-token filter and the masking of credential
// values, and the escaping of control characters. LogTargetDefault::formatLine joins them into the
// line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vell {

// The four context fields that open every line after the level, in order.
using ContextFields = std::array<std::wstring, 4>;

// The text that replaces a whole message that holds an access token.
extern const wchar_t kAccessTokenNotice[];

// The time that opens a line: the local time of `secondsSince1970` as month/day/two-digit year,
// blank, 24-hour time, then a colon and the three-digit milliseconds: "03/07/24 14:05:09:042".
// The layout is fixed whatever locale the process runs in, so every line of a shared file reads
// alike. The text is made while the other writers of the file wait, so the part before the
// milliseconds is made once per second and kept: the lines of one second differ only in it.
class LineTimeText {
public:
    // Empty when the local time cannot be found. `milliseconds` lies within -999 and 999. The
    // text stays valid until the next call.
    const std::wstring& text(std::int64_t secondsSince1970, int milliseconds);

private:
    std::int64_t second_ = 0;
    std::wstring secondText_; // empty: nothing kept
    std::wstring text_;       // the answer, kept so its storage is reused
};

// True when the message holds the start of an encoded JSON Web Token: "eyJ" (the Base64url of
// the opening '{"' of its header) and, after it, ".eyJ" (the start of its payload).
bool containsAccessToken(const std::wstring& message);

// Replaces the value of the first <key>...</key> element of each key by "****". Keys and tags
// match in any letter case; the rest of the message keeps its own case. An element with an empty
// value or without its closing tag stays as it is.
std::wstring maskCredentialValues(const std::wstring& message,
                                  const std::vector<std::wstring>& keys);

// `text` with CR and LF written as `\r` and `\n`, and every other control character (U+0000 to
// U+001F, U+007F to U+009F) as `\x` and two upper-case hexadecimal digits, so that outside text
// can never end its line early or start a forged one. Backslashes stay as they are.
std::wstring escapedControlCharacters(const std::wstring& text);

// An outside field that stands before the message (a context field, module or function):
// escaped like escapedControlCharacters, and a "|" written as `\x7C` too, so that every line
// holds the same number of separators and the fields can be told apart.
std::wstring escapedField(const std::wstring& text);

} // namespace vell

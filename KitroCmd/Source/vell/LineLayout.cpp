/*
 * Builds the pieces of a log line: a fixed-layout local time with a per-second cache, a test for
 * encoded tokens, masking of credential element values, and escaping of control characters and
 * separators. Each free function returns a new string. LineTimeText keeps state that is reused
 * across calls.
 */
#include "vell/LineLayout.h"

#include <ctime>
#include <cwchar>

namespace vell {

const wchar_t kAccessTokenNotice[] = L"Found access/device token. Log skipped.";

namespace {

std::wstring dateAndClockText(std::int64_t secondsSince1970) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    // A time that cannot be converted gives an empty text, which text() passes on as an empty line
    // time.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    // What "%x %X" gives in the C locale, spelt out so the process locale cannot change it.
    wchar_t clock[256];
    // wcsftime gives 0 when the result does not fit in the buffer; the fixed layout is 17
    // characters long.
    if (std::wcsftime(clock, 256, L"%m/%d/%y %H:%M:%S", &local) == 0) {
        return {};
    }
    return clock;
}

} // namespace

const std::wstring& LineTimeText::text(std::int64_t secondsSince1970, int milliseconds) {
    // An empty secondText_ means nothing is kept, so a second whose text could not be made is
    // tried again on every call.
    if (secondText_.empty() || secondsSince1970 != second_) {
        secondText_ = dateAndClockText(secondsSince1970);
        second_ = secondsSince1970;
    }
    text_.clear();
    if (secondText_.empty()) {
        return text_;
    }
    text_ += secondText_;
    text_ += milliseconds < 0 ? L":-" : L":";
    // Three digits, as printf's "%.3d" writes them.
    const int digits = milliseconds < 0 ? -milliseconds : milliseconds;
    for (const int place : {100, 10, 1}) {
        text_ += static_cast<wchar_t>(L'0' + digits / place % 10);
    }
    return text_;
}

bool containsAccessToken(const std::wstring& message) {
    static const std::wstring kHeaderStart = L"eyJ";
    static const std::wstring kPayloadStart = L".eyJ";
    const std::size_t header = message.find(kHeaderStart);
    // The payload start is searched for only after the header start, so a lone ".eyJ" does not
    // count: its "eyJ" is taken as the header and nothing follows it.
    return header != std::wstring::npos &&
           message.find(kPayloadStart, header + kHeaderStart.size()) != std::wstring::npos;
}

std::wstring maskCredentialValues(const std::wstring& message,
                                  const std::vector<std::wstring>& keys) {
    static const std::wstring kMask = L"****";
    std::wstring masked = message;
    // Only ASCII letters are lowered, one character for one, so positions found in lowered are the
    // same in masked.
    std::wstring lowered = message;
    for (wchar_t& character : lowered) {
        if (character >= L'A' && character <= L'Z') {
            character = static_cast<wchar_t>(character - L'A' + L'a');
        }
    }
    for (const std::wstring& key : keys) {
        const std::wstring opening = L"<" + key + L">";
        const std::wstring closing = L"</" + key + L">";
        const std::size_t openingAt = lowered.find(opening);
        if (openingAt == std::wstring::npos) {
            continue;
        }
        const std::size_t valueAt = openingAt + opening.size();
        const std::size_t closingAt = lowered.find(closing, valueAt);
        if (closingAt == std::wstring::npos || closingAt == valueAt) {
            continue;
        }
        masked.replace(valueAt, closingAt - valueAt, kMask);
        // Both copies get the same replacement, so their positions stay aligned for the next key.
        lowered.replace(valueAt, closingAt - valueAt, kMask);
    }
    return masked;
}

namespace {

// `text` with the characters that `needsCode` picks written as `\x` and two upper-case
// hexadecimal digits, CR and LF as `\r` and `\n`.
template <typename NeedsCode>
std::wstring withEscapes(const std::wstring& text, NeedsCode needsCode) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t character : text) {
        if (character == L'\r') {
            escaped += L"\\r";
        } else if (character == L'\n') {
            escaped += L"\\n";
        } else if (needsCode(character)) {
            wchar_t code[5];
            // Only characters up to U+009F reach here, so two digits always suffice, and the
            // buffer holds the backslash, x, two digits and the terminator.
            std::swprintf(code, 5, L"\\x%02X", static_cast<unsigned>(character));
            escaped += code;
        } else {
            escaped += character;
        }
    }
    return escaped;
}

bool isControlCharacter(wchar_t character) {
    // The test against 0 covers platforms where wchar_t is signed.
    return (character >= 0 && character < 0x20) || (character >= 0x7F && character <= 0x9F);
}

} // namespace

std::wstring escapedControlCharacters(const std::wstring& text) {
    return withEscapes(text, isControlCharacter);
}

std::wstring escapedField(const std::wstring& text) {
    return withEscapes(
        text, [](wchar_t character) { return character == L'|' || isControlCharacter(character); });
}

} // namespace vell

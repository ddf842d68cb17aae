// Conversions between the logger's texts: narrow UTF-8, wide wchar_t (one code point each) and
// the UTF-16 little-endian bytes of log files written in wide mode.
#pragma once

#include <string>

namespace vell {

// Decodes UTF-8 into wide text. Invalid or incomplete sequences become U+FFFD, so a damaged
// text keeps its readable parts; `valid` (when given) tells whether the input was clean.
std::wstring utf8ToWide(const std::string& text, bool* valid = nullptr);
std::wstring utf8ToWide(const char* text, bool* valid = nullptr);

// Encodes wide text as UTF-8; values that are no Unicode scalar become U+FFFD.
std::string wideToUtf8(const std::wstring& text);
// The same, appended to `out`.
void appendWideAsUtf8(std::string& out, const std::wstring& text);

// Encodes wide text as UTF-16 little-endian bytes (surrogate pairs above U+FFFF).
std::string wideToUtf16Le(const std::wstring& text);

// Length of the longest prefix of `text[0, length)` that ends on a UTF-8 character boundary,
// for cutting a text that was cut at a byte count.
std::size_t utf8BoundaryBefore(const char* text, std::size_t length);

// Shortens `text` to at most `units` UTF-16 code units without splitting a surrogate pair.
void truncateToUtf16Units(std::wstring& text, std::size_t units);

} // namespace vell

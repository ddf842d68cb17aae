/*
 * Checks vell's UTF-8 decoding, its UTF-8 and UTF-16LE encoding of wide text, and the limits and
 * replacements of its message formatting. The narrow and wide helpers turn their variable
 * arguments into a va_list and pass its address to the formatters, which write text from a null
 * list verbatim.
 */
#include "vell/TextEncoding.h"
#include "vell/MessageFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>

namespace {

std::wstring narrow(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The formatter takes the list by address; va_end comes only after it returns.
    std::wstring message = vell::formatNarrowMessage(format, &arguments);
    va_end(arguments);
    return message;
}

std::wstring wide(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring message = vell::formatWideMessage(format, &arguments);
    va_end(arguments);
    return message;
}

TEST(TextEncoding, InvalidUtf8BecomesReplacementCharacters) {
    // The literal is split after \xFF because b is a hex digit and would join the escape; \xC3
    // followed by ( is a cut-off lead byte.
    bool valid = true;
    // A bad lead byte costs one character; the byte after it is read afresh.
    EXPECT_EQ(L"a\uFFFDb\uFFFD(", vell::utf8ToWide("a\xFF"
                                                   "b\xC3(",
                                                   &valid));
    EXPECT_FALSE(valid);
    // Two-, three- and four-byte sequences decode whole and leave valid true.
    EXPECT_EQ(L"\u00E9\u20AC\U0001F600",
              vell::utf8ToWide("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", &valid));
    EXPECT_TRUE(valid);
    // Overlong forms and encoded surrogates are not characters.
    EXPECT_EQ(L"\uFFFD\uFFFD", vell::utf8ToWide("\xC0\xAF"));
    // An encoded surrogate gives one replacement per byte, three in all.
    EXPECT_EQ(std::wstring(3, L'\uFFFD'), vell::utf8ToWide("\xED\xA0\x80"));
}

TEST(TextEncoding, WideTextEncodesAsUtf8AndUtf16LittleEndian) {
    const std::wstring text = L"A\u00E9\U0001F600";
    EXPECT_EQ("A\xC3\xA9\xF0\x9F\x98\x80", vell::wideToUtf8(text));
    // U+1F600 becomes the surrogate pair D83D DE00, each unit written low byte first.
    EXPECT_EQ(std::string("A\0\xE9\0\x3D\xD8\x00\xDE", 8), vell::wideToUtf16Le(text));
}

TEST(MessageFormat, NarrowMessageIsCutOnACharacterBoundary) {
    // 4094 ASCII bytes then a two-byte character: the cut at 4095 bytes would split it.
    const std::string longText = std::string(4094, 'x') + "\xC3\xA9" + "tail";
    const std::wstring message = narrow("%s", longText.c_str());
    // 4094 bytes plus the two-byte é would reach the 4095-byte limit only by splitting é, so é and
    // the tail are dropped.
    EXPECT_EQ(std::wstring(4094, L'x'), message);

    const std::string exact = std::string(4093, 'x') + "\xC3\xA9" + "tail";
    // 4093 plus 2 bytes is exactly 4095, so é fits.
    EXPECT_EQ(std::wstring(4093, L'x') + L"\u00E9", narrow("%s", exact.c_str()));
}

TEST(MessageFormat, NarrowInvalidBytesDoNotEmptyTheMessage) {
    EXPECT_EQ(L"bad \uFFFD byte", narrow("bad %s byte", "\xFF"));
}

TEST(MessageFormat, WithoutArgumentsTheFormatIsTheMessage) {
    // With a null argument list percent signs are not expanded, and a null format gives an empty
    // message.
    EXPECT_EQ(L"100% %s", vell::formatNarrowMessage("100% %s", nullptr));
    EXPECT_EQ(L"100% %ls", vell::formatWideMessage(L"100% %ls", nullptr));
    EXPECT_EQ(L"", vell::formatNarrowMessage(nullptr, nullptr));
}

TEST(MessageFormat, WideMessageIsCutAt4095Utf16Units) {
    EXPECT_EQ(L"n=7 text", wide(L"n=%d %ls", 7, L"text"));
    const std::wstring longText(5000, L'y');
    EXPECT_EQ(4095u, wide(L"%ls", longText.c_str()).size());
    // A character above U+FFFF takes two units and is not split.
    const std::wstring pairs = std::wstring(4094, L'y') + L"\U0001F600";
    // 4094 units plus a pair would be 4096, over the limit, so the whole character is dropped.
    EXPECT_EQ(std::wstring(4094, L'y'), wide(L"%ls", pairs.c_str()));
}

} // namespace

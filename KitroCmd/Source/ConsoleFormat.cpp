/*
 * Helpers for console output: fixed-width columns for the update tables, XML attribute escaping
 * done by a round trip from UTF-8 to wide characters and back, the case-insensitive "all" test and
 * the printer for failure lines. Each function stands alone and keeps no state.
 */
#include "ConsoleFormat.h"

#include "vell/TextEncoding.h"

#include <Poco/String.h>

#include <iostream>

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string fittedColumn(const std::string& text, std::size_t width) {
    if (text.size() >= width) {
        // Needs a width of at least 3. With width 61, a 70-character text gives 58 characters plus
        // "..."; a text of exactly 61 characters is cut as well.
        return text.substr(0, width - 3) + "...";
    }
    return text + std::string(width - text.size(), ' ');
}

namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool isXmlCharacter(wchar_t character) {
    // Leaves out the surrogate block U+D800–U+DFFF, as well as U+FFFE and U+FFFF.
    return character == L'\t' || character == L'\n' || character == L'\r' ||
           (character >= 0x20 && character <= 0xD7FF) ||
           (character >= 0xE000 && character <= 0xFFFD) ||
           (character >= 0x10000 && character <= 0x10FFFF);
}

const wchar_t* xmlReference(wchar_t character) {
    switch (character) {
    case L'&':
        return L"&amp;";
    case L'<':
        return L"&lt;";
    case L'>':
        return L"&gt;";
    case L'"':
        return L"&quot;";
    case L'\t':
        return L"&#9;";
    case L'\n':
        return L"&#10;";
    case L'\r':
        return L"&#13;";
    default:
        return nullptr;
    }
}

} // namespace

std::string xmlEscaped(const std::string& text) {
    // Decoding turns bytes that are not UTF-8 into U+FFFD already.
    std::wstring escaped;
    for (wchar_t character : vell::utf8ToWide(text)) {
        // References are checked first, so TAB, LF and CR become references rather than passing
        // the XML-character test as themselves.
        if (const wchar_t* reference = xmlReference(character)) {
            escaped += reference;
        } else {
            escaped += isXmlCharacter(character) ? character : kReplacementCharacter;
        }
    }
    return vell::wideToUtf8(escaped);
}

bool namesAllProducts(const std::string& value) {
    return Poco::toLower(value) == "all";
}

void printFailureLine(const char* text, KitroStatus status) {
    std::cout << text << status << "!" << std::endl;
}

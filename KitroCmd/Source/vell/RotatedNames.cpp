/*
 * Builds and reads the names of rotated log files. A path is split into folder, stem and
 * extension, and a local time becomes date and time texts. parseRotatedFileName reverses
 * rotatedFileName by reading the middle of a name with small digit and literal readers, which move
 * one shared index.
 */
#include "vell/RotatedNames.h"

#include <cstdio>

namespace vell {
namespace {

// Reads a decimal number of `minDigits` to `maxDigits` digits at `text[index]`, moving `index`.
bool readNumber(const std::string& text, std::size_t& index, std::size_t minDigits,
                std::size_t maxDigits, int& value) {
    std::size_t digits = 0;
    value = 0;
    // Reading stops at maxDigits even when more digits follow, so the caller's next literal check
    // fails on them; at most nine digits keep value within int range.
    while (index < text.size() && digits < maxDigits && text[index] >= '0' && text[index] <= '9') {
        value = value * 10 + (text[index] - '0');
        ++index;
        ++digits;
    }
    return digits >= minDigits;
}

bool readLiteral(const std::string& text, std::size_t& index, const char* literal) {
    const std::string expected(literal);
    // compare looks at no more than what is left of the text, so a literal that would run past the
    // end does not match.
    if (text.compare(index, expected.size(), expected) != 0) {
        return false;
    }
    index += expected.size();
    return true;
}

} // namespace

LogPathParts splitLogPath(const std::string& path) {
    LogPathParts parts;
    // Only '/' separates folders, and the dot is searched in the file name alone, so
    // "logs/v1.2/KTCL" gives folder "logs/v1.2", stem "KTCL" and no extension.
    const std::size_t slash = path.rfind('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    parts.folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::size_t dot = fileName.rfind('.');
    parts.stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    parts.extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    return parts;
}

std::string dateText(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

std::string dateTimeText(const std::tm& local) {
    char time[32];
    std::snprintf(time, sizeof time, " %02d-%02d-%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return dateText(local) + time;
}

std::string rotatedFileName(const LogPathParts& parts, const std::tm& local, int sequence) {
    std::string name = parts.stem + " " + dateTimeText(local);
    // Sequence 1 or below gives the plain name; sequence 2 gives "KTCL 2024-3-7 14-05-09 (2).log".
    if (sequence > 1) {
        name += " (" + std::to_string(sequence) + ")";
    }
    return name + parts.extension;
}

bool RotationStamp::sameDay(const std::tm& local) const {
    return year == local.tm_year + 1900 && month == local.tm_mon + 1 && day == local.tm_mday;
}

std::optional<RotationStamp> parseRotatedFileName(const std::string& fileName,
                                                  const LogPathParts& parts) {
    const std::string prefix = parts.stem + " ";
    // The name must start with the stem and a blank and end with the extension; the size check
    // keeps the end comparison from starting before the name's first character.
    if (fileName.size() < prefix.size() + parts.extension.size() ||
        fileName.compare(0, prefix.size(), prefix) != 0 ||
        fileName.compare(fileName.size() - parts.extension.size(), parts.extension.size(),
                         parts.extension) != 0) {
        return std::nullopt;
    }
    const std::string middle =
        fileName.substr(prefix.size(), fileName.size() - prefix.size() - parts.extension.size());
    RotationStamp stamp;
    std::size_t index = 0;
    const bool dateAndTime =
        readNumber(middle, index, 1, 9, stamp.year) && readLiteral(middle, index, "-") &&
        readNumber(middle, index, 1, 2, stamp.month) && readLiteral(middle, index, "-") &&
        readNumber(middle, index, 1, 2, stamp.day) && readLiteral(middle, index, " ") &&
        readNumber(middle, index, 2, 2, stamp.hour) && readLiteral(middle, index, "-") &&
        readNumber(middle, index, 2, 2, stamp.minute) && readLiteral(middle, index, "-") &&
        readNumber(middle, index, 2, 2, stamp.second);
    if (!dateAndTime) {
        return std::nullopt;
    }
    if (index < middle.size()) {
        // A suffix is accepted only as " (N)" with N of at least 2, matching rotatedFileName,
        // which never writes " (1)".
        if (!readLiteral(middle, index, " (") || !readNumber(middle, index, 1, 9, stamp.sequence) ||
            !readLiteral(middle, index, ")") || stamp.sequence < 2) {
            return std::nullopt;
        }
    }
    if (index != middle.size()) {
        return std::nullopt;
    }
    return stamp;
}

} // namespace vell

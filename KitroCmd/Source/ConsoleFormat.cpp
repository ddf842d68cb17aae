#include "ConsoleFormat.h"

#include <Poco/String.h>

#include <iostream>

std::string rightAligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string fittedColumn(const std::string& text, std::size_t width) {
    if (text.size() >= width) {
        return text.substr(0, width - 3) + "...";
    }
    return text + std::string(width - text.size(), ' ');
}

std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char character : text) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

bool namesAllProducts(const std::string& value) {
    return Poco::toLower(value) == "all";
}

void printFailureLine(const char* text, KitroStatus status) {
    std::cout << text << status << "!" << std::endl;
}

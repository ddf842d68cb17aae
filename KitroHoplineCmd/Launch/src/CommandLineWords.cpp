/*
 * Turns a parameter text into argument words, and splits a quoted program path off a command line;
 * the two functions share no state. Blanks split words only outside quotes, a double quote
 * switches quoting on or off, and backslashes stay literal unless a run of them stands right
 * before a quote.
 */
#include "Launch/CommandLineWords.h"

namespace VoObjects::Hopline {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

// A word is pushed once any non-blank has been seen, so a bare pair of quotes yields one empty
// word.
std::vector<std::string> splitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t end = text.size();
    while (true) {
        while (i < end && isBlank(text[i])) {
            ++i;
        }
        if (i == end) {
            return words;
        }
        std::string word;
        bool quoted = false;
        while (i < end && (quoted || !isBlank(text[i]))) {
            if (text[i] == '\\') {
                size_t backslashes = 0;
                while (i < end && text[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                // Before a quote, each pair of backslashes gives one backslash and an odd one left
                // over makes the quote literal: three backslashes then a quote give one backslash
                // and a quote.
                if (i < end && text[i] == '"') {
                    word.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        word.push_back('"');
                        ++i;
                    }
                } else {
                    word.append(backslashes, '\\');
                }
                continue;
            }
            if (text[i] == '"') {
                if (quoted && i + 1 < end && text[i + 1] == '"') {
                    word.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            word.push_back(text[i]);
            ++i;
        }
        words.push_back(word);
    }
}

QuotedProgram splitQuotedProgram(const std::string& commandLine) {
    QuotedProgram parts;
    // Text before the first quote is dropped; without any quote the whole line is the program.
    const size_t open = commandLine.find('"');
    if (open == std::string::npos) {
        parts.program = commandLine;
        return parts;
    }
    const size_t close = commandLine.find('"', open + 1);
    if (close == std::string::npos) {
        parts.program = commandLine.substr(open + 1);
        return parts;
    }
    parts.program = commandLine.substr(open + 1, close - open - 1);
    parts.rest = commandLine.substr(close + 1);
    return parts;
}

} // namespace VoObjects::Hopline

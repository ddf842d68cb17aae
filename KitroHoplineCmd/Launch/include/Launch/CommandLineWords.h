// Splitting a command-line text into the argument words a started program receives, by the
// rules that the targets' own start-up code applies to its command line.
#pragma once

#include <string>
#include <vector>

namespace VoObjects::Hopline {

// The words of `text`, in order. Blanks and tabs separate words; a double quote starts or ends
// a quoted stretch in which blanks belong to the word; inside a quoted stretch two double quotes
// give one literal double quote. Backslashes are literal, except before a double quote: 2n of
// them give n backslashes and the quote acts as above, 2n+1 give n backslashes and a literal
// quote. Nothing else is special: no variables, patterns, redirections or command separators.
std::vector<std::string> splitCommandLine(const std::string& text);

// A command line whose first word is a program path in double quotes: the path between the
// first quote and the next one (to the end without a closing quote), and the text after it.
struct QuotedProgram {
    std::string program;
    std::string rest;
};
QuotedProgram splitQuotedProgram(const std::string& commandLine);

} // namespace VoObjects::Hopline

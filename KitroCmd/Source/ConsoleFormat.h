// Column and escaping helpers for the tool's tables and XML lines.
#pragma once

#include "KitroStatus.h"

#include <cstddef>
#include <string>

// `text` padded with blanks on the left up to `width`; a longer text is given whole.
std::string rightAligned(const std::string& text, std::size_t width);

// A table column of exactly `width` characters: a text of `width` characters or more is cut to
// `width` - 3 characters followed by "...", a shorter one is padded with blanks on the right.
std::string fittedColumn(const std::string& text, std::size_t width);

// `text` as the value of an XML attribute: "&", "<", ">" and the quotation mark as entities,
// TAB, LF and CR as character references (so a parser keeps them), and every character that
// XML 1.0 cannot hold (other control characters, U+FFFE, U+FFFF, bytes that are not UTF-8) as
// U+FFFD, so the document stays well-formed whatever the core library hands over.
std::string xmlEscaped(const std::string& text);

// "ALL", "All" and "all" all name every product: compares the ASCII lower-case form.
bool namesAllProducts(const std::string& value);

// Prints `text`, the status and "!" as one line on standard output.
void printFailureLine(const char* text, KitroStatus status);

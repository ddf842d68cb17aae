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

// `text` with "&", "<", ">" and the quotation mark written as XML entities.
std::string xmlEscaped(const std::string& text);

// "ALL", "All" and "all" all name every product: compares the ASCII lower-case form.
bool namesAllProducts(const std::string& value);

// Prints `text`, the status and "!" as one line on standard output.
void printFailureLine(const char* text, KitroStatus status);

/*
 * Turns the diagnostics records text, lines of path, a "0" or "1" heading flag, label and value
 * separated by ";", into an indented readable text. parseDiagnosticsLine reads one line and
 * returns where the next one starts. prettyDiagnostics calls it until it returns null, so the
 * first malformed line ends the whole text rather than being skipped.
 */
#include "Context/Diagnostics.h"

#include <cstring>

namespace VoObjects::Hopline {

namespace {

constexpr const char* kTitle = "Hopline Diagnostics\n";
constexpr const char* kRule = "----------------------\n";

// The next ";" before `end`, or null.
const char* fieldEnd(const char* from, const char* end) {
    // The search is bounded by `end`, so a ";" on a later line is never taken for a field of this
    // one.
    const void* hit = std::memchr(from, ';', static_cast<size_t>(end - from));
    return static_cast<const char*>(hit);
}

} // namespace

// Gives null for an empty or null input, an empty path, a flag that is not exactly "0" or "1", or
// an empty label. The value may be empty, and anything after a fourth ";" is dropped. Example:
// "/a/b;0;Name;x\n" gives path "/a/b", heading false, label "Name", value "x", and a pointer just
// past the newline.
const char* parseDiagnosticsLine(const char* position, SoString& path, SoString& label,
                                 SoString& value, bool& heading) {
    path.assign("");
    label.assign("");
    value.assign("");
    if (position == nullptr || *position == '\0') {
        return nullptr;
    }
    const char* lineEnd = std::strchr(position, '\n');
    const char* end = lineEnd != nullptr ? lineEnd : position + std::strlen(position);

    const char* pathEnd = fieldEnd(position, end);
    if (pathEnd == nullptr || pathEnd == position) {
        return nullptr;
    }
    const char* flagEnd = fieldEnd(pathEnd + 1, end);
    // A gap of exactly 2 between the two separators means the flag is a single character.
    if (flagEnd == nullptr || flagEnd - pathEnd != 2 || (pathEnd[1] != '0' && pathEnd[1] != '1')) {
        return nullptr;
    }
    const char* labelEnd = fieldEnd(flagEnd + 1, end);
    if (labelEnd == nullptr || labelEnd == flagEnd + 1) {
        return nullptr;
    }
    const char* valueEnd = fieldEnd(labelEnd + 1, end);
    if (valueEnd == nullptr) {
        valueEnd = end;
    }
    path.assign(position, static_cast<int32_t>(pathEnd - position));
    heading = pathEnd[1] == '1';
    label.assign(flagEnd + 1, static_cast<int32_t>(labelEnd - flagEnd - 1));
    value.assign(labelEnd + 1, static_cast<int32_t>(valueEnd - labelEnd - 1));
    // On a last line without a newline this returns `end`, which points at the terminator, so the
    // next call gives null.
    return lineEnd != nullptr ? lineEnd + 1 : end;
}

SoString prettyDiagnostics(const SoString& records) {
    SoString pretty(kTitle);
    pretty.append(kRule);
    SoString path;
    SoString label;
    SoString value;
    bool heading = false;
    const char* position = records.data();
    while ((position = parseDiagnosticsLine(position, path, label, value, heading)) != nullptr) {
        SoString tabs;
        // Counting starts after the first character, so the leading "/" adds no tab: "/a/b" gets
        // one tab. The parser never yields an empty path, so the +1 stays inside the text.
        for (const char* c = path.data() + 1; *c != '\0'; ++c) {
            if (*c == '/') {
                tabs.append('\t');
            }
        }
        // Headings get a blank line before them and always print ": ", even when the value is
        // empty.
        if (heading) {
            pretty.append('\n');
            pretty.append(tabs);
            pretty.append(label);
            pretty.append(": ");
            pretty.append(value);
        } else {
            pretty.append(tabs);
            pretty.append(label);
            if (!value.isEmpty()) {
                pretty.append(" = ");
                pretty.append(value);
            }
        }
        pretty.append('\n');
    }
    pretty.append(kRule);
    return pretty;
}

} // namespace VoObjects::Hopline

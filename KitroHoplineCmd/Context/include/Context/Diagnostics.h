// Diagnostics trees: the record line parser, the pretty indented text made from records, and the
// library's small timing and log-text utilities.
#pragma once

#include "VoObjects/SoHeap.h"
#include "VoObjects/SoString.h"

namespace VoObjects::Hopline {

// Reads the record at `position` ("path;flag;label;value;" and a line end). Returns where the
// next record starts (the text's end after a last record without line end), or null when the
// record is malformed (empty path or label, a flag other than "0" or "1", a missing ";") or
// the text is at its end. The value ends at the next ";" or the record's end.
const char* parseDiagnosticsLine(const char* position, SoString& path, SoString& label,
                                 SoString& value, bool& heading);

// The pretty form of `records`: a title, then one line per record indented by a tab for every
// "/" after the path's first character, headings set apart by an empty line; it ends at the
// first malformed record.
SoString prettyDiagnostics(const SoString& records);

} // namespace VoObjects::Hopline

namespace VoObjects::HoplineUtils {

// Remembers when it was made, in milliseconds since 1970.
class Timer : public SoHeap {
public:
    Timer();
    ~Timer() override;

    double startTime() const { return start_; }

private:
    double start_;
};

// Builds a log message of `text` and drops it: the library writes no log.
void logText(const SoString& text);

} // namespace VoObjects::HoplineUtils

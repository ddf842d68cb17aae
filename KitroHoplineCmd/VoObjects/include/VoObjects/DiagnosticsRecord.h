// Writing one record of a diagnostics tree, the text the "INFO" command answers with.
#pragma once

#include "VoObjects/SoString.h"

#include <string>
#include <string_view>

namespace VoObjects::Hopline {

// Appends path, flag ("1" for a heading with records under it, "0" otherwise), label and value,
// each followed by ";", then a line feed.
void appendDiagnosticsRecord(SoString& out, const std::string& path, bool heading,
                             const char* label, const SoString& value);

// Appends `value` as a record's value: a line feed would end the record there and start a
// forged one, so CR and LF are written as blanks.
void appendRecordValue(SoString& out, const SoString& value);
void appendRecordValue(std::string& out, std::string_view value);

} // namespace VoObjects::Hopline

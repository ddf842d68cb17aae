#include "VoObjects/DiagnosticsRecord.h"

namespace VoObjects::Hopline {

void appendDiagnosticsRecord(SoString& out, const std::string& path, bool heading,
                             const char* label, const SoString& value) {
    out.append(path.c_str());
    out.append(heading ? ";1;" : ";0;");
    out.append(label);
    out.append(';');
    appendRecordValue(out, value);
    out.append(";\n");
}

void appendRecordValue(SoString& out, const SoString& value) {
    // Gathered apart and appended once: a text grows by small steps, so appending a long value
    // byte by byte would copy it over and over.
    std::string written;
    appendRecordValue(written, std::string_view(value.data(), static_cast<size_t>(value.length())));
    out.append(written.data(), static_cast<int32_t>(written.size()));
}

void appendRecordValue(std::string& out, std::string_view value) {
    const size_t start = out.size();
    out.append(value.substr(0, value.find('\0')));
    for (size_t at = start; at < out.size(); ++at) {
        if (out[at] == '\r' || out[at] == '\n') {
            out[at] = ' ';
        }
    }
}

} // namespace VoObjects::Hopline

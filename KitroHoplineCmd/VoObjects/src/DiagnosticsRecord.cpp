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
    for (const char* c = value.data(); *c != '\0'; ++c) {
        out.append(*c == '\r' || *c == '\n' ? ' ' : *c);
    }
}

} // namespace VoObjects::Hopline

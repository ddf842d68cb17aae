#include "VoObjects/DiagnosticsRecord.h"

namespace VoObjects::Hopline {

void appendDiagnosticsRecord(SoString& out, const std::string& path, bool heading,
                             const char* label, const SoString& value) {
    out.append(path.c_str());
    out.append(heading ? ";1;" : ";0;");
    out.append(label);
    out.append(';');
    out.append(value);
    out.append(";\n");
}

} // namespace VoObjects::Hopline

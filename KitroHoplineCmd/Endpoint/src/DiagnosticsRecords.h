// Writing diagnostics records: path, flag, label and value, each followed by ";", then a line
// feed; flag "1" heads other records.
#pragma once

#include "VoObjects/SoString.h"

namespace VoObjects::Hopline {

void appendRecord(SoString& out, const SoString& path, bool heading, const SoString& label,
                  const SoString& value);

// `base` followed by `child`.
SoString childPath(const SoString& base, const char* child);

} // namespace VoObjects::Hopline

// One target application instance as the application directory knows it: where its executable
// is, how to show it, and which message security it expects.
#pragma once

#include "VoObjects/SoString.h"

#include <cstdint>

namespace VoObjects::Hopline {

// The messaging version a target speaks when its entry does not say: the library's own version
// text "2.0" read as a number.
double defaultHoplineVersion();

// A plain record, copied field by field. Field names are those of the installed-products
// database keys.
struct HLConnectorAppInfo {
    SoString Specifier;       // lower case
    SoString Path;            // executable path or an "https://" address
    SoString WindowClassName; // class of the target's main window
    SoString BundleIdentifier;
    SoString DisplayName;
    double HoplineVersion = defaultHoplineVersion();
    bool AllowMultipleInstances = false;
    bool IsShellTool = false;            // a console tool that gets a batch wrapper
    bool SupportsQTK = false;            // supports the script editor
    bool MessageAuthentication = true;   // incoming messages must carry a valid digest
    bool MessageDigest = true;           // outgoing messages are signed
    SoString ExecutableBasename;         // without extension, or an "https://" address
    SoString ExecutableExtension{"exe"}; // without the dot
    SoString OMVDictionary;
    SoString DeveloperInstallPath;
    SoString RedirectTo; // specifier of the record whose path this one takes over
    int32_t pid = 0;     // process started through the directory; 0 = none

    // Equal when every field but `pid` is equal (texts byte-wise, the version exactly).
    bool operator==(const HLConnectorAppInfo& other) const;
    bool operator!=(const HLConnectorAppInfo& other) const { return !(*this == other); }
};

} // namespace VoObjects::Hopline

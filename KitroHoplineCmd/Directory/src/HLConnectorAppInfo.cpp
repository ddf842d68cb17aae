/*
 * Holds the record type's equality and the default Hopline version that new records get in the
 * messaging reader.
 */
#include "Directory/HLConnectorAppInfo.h"

#include "VoObjects/VersionNumber.h"

namespace VoObjects::Hopline {

double defaultHoplineVersion() {
    // Parsed once on the first call and reused.
    static const double version = parseVersionNumber("2.0");
    return version;
}

bool HLConnectorAppInfo::operator==(const HLConnectorAppInfo& other) const {
    // Compares every field but pid, so a running instance's process id never makes two records
    // differ; addIfAbsent and holdsEqualTarget rely on this.
    return Specifier == other.Specifier && Path == other.Path &&
           WindowClassName == other.WindowClassName && BundleIdentifier == other.BundleIdentifier &&
           DisplayName == other.DisplayName && HoplineVersion == other.HoplineVersion &&
           AllowMultipleInstances == other.AllowMultipleInstances &&
           IsShellTool == other.IsShellTool && SupportsQTK == other.SupportsQTK &&
           MessageAuthentication == other.MessageAuthentication &&
           MessageDigest == other.MessageDigest && ExecutableBasename == other.ExecutableBasename &&
           ExecutableExtension == other.ExecutableExtension &&
           OMVDictionary == other.OMVDictionary &&
           DeveloperInstallPath == other.DeveloperInstallPath && RedirectTo == other.RedirectTo;
}

} // namespace VoObjects::Hopline

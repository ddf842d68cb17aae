// Key names of the application directory: the database keys that installers write for each
// target and group, which the configuration XML uses as well.
#pragma once

namespace VoObjects::Hopline::keys {

constexpr const char* kRootPath = "/orvex/hopline/";
constexpr const char* kGroupsPath = "/orvex/hopline/groups/";
constexpr const char* kGroup = "Group";
constexpr const char* kSpecifier = "Specifier";
constexpr const char* kProductCode = "ProductCode";
constexpr const char* kPath = "Path";
constexpr const char* kWindowClassName = "WindowClassName";
constexpr const char* kDisplayName = "DisplayName";
constexpr const char* kBundleIdentifier = "BundleIdentifier";
constexpr const char* kHoplineVersion = "HoplineVersion";
constexpr const char* kAllowMultipleInstances = "AllowMultipleInstances";
constexpr const char* kIsShellTool = "IsShellTool";
constexpr const char* kMessageAuthentication = "MessageAuthentication";
constexpr const char* kMessageDigest = "MessageDigest";
constexpr const char* kSupportsQTK = "SupportsQTK";
constexpr const char* kExecutableBasename = "ExecutableBasename";
// The executable-extension key of the platform whose entries the directory reads.
constexpr const char* kExecutableExtension = "ExecutableExtensionWin";
constexpr const char* kOMVDictionary = "OMVDictionary";
constexpr const char* kDeveloperInstallPath = "DeveloperInstallPath";
constexpr const char* kRedirectTo = "RedirectTo";
constexpr const char* kExecutablePath = "ExecutablePath";

} // namespace VoObjects::Hopline::keys

// The values KitroCmd takes from the programs' shared settings file (KITRO_SETTINGS, else the
// built-in path) rather than from built-in constants.
#pragma once

#include <string>

namespace kitro_settings {

// The web page that explains the error codes: the configured host ("kitrocmd.error_details_host",
// by default the maker's site) followed by "/go/kitro_error_details".
std::string errorDetailsAddress();

// The identity client secret of the production or the staging environment
// ("selvra.client_secret.production", "selvra.client_secret.staging"); empty when not
// configured. Never to be printed or logged.
std::string selvraClientSecret(bool production);

// Where the identity library is loaded from: "selvra.library_path", else libSelvraLib.so beside
// the executable. The caller loads it only when the path is absolute.
std::string selvraLibraryPath();

} // namespace kitro_settings

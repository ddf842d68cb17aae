// Web targets: application entries whose executable is an "https://" address on the maker's own
// web domain.
#pragma once

#include "VoObjects/SoString.h"

#include <string>

namespace VoObjects::Hopline {

// The maker's web-domain suffix, beginning with ".": the setting "directory.web_domain_suffix",
// else the built-in ".orvex.com". A configured value that does not begin with "." or holds
// anything but letters, digits, "-" and "." is ignored.
std::string webDomainSuffix();

// `text` itself when it is an "https://" address whose host ends with `domainSuffix` and is
// longer than it; otherwise empty. The host runs to the first "/", "?", "#" or "\" and must be a
// plain domain name (letters, digits, "-" and "."), so that no user part, port or other trick
// can make an address on another host look like one on the maker's domain.
SoString acceptUrl(const SoString& text, const std::string& domainSuffix);

} // namespace VoObjects::Hopline

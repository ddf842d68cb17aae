// Targets the directory knows without the database: the applications that may run without being
// installed, and the members of the group that configuration documents list when the directory
// has no group entries.
#pragma once

#include <array>

namespace VoObjects::Hopline {

inline constexpr std::array<const char*, 22> kBuiltInTargets = {
    "dravik-8.0",        "quenta-13.0-en_us", "sorvin-5.0-en_us",
    "tavrel-10.0-en_us", "folune-8.0",        "gessa-3.0",
    "marvane-3.0",       "vessik-3.0-en_us",  "jintal-4.5",
    "lumeth-9.0",        "nostel-9.0",        "ombrik-9.0-en_us",
    "harvo-2.0",         "korrin-1.0",        "sorvinserver-5.0-en_us",
    "rystal-5.0-en_us",  "pallow-9.0",        "wendal-1.0",
    "tundle-1.0",        "quillokit-2.0",     "grintow-2.0",
    "nuvrel-2.0",
};

// The default group: its name and version, then its members in order.
inline constexpr const char* kDefaultGroup = "vy/3/";
inline constexpr std::array<const char*, 11> kDefaultGroupMembers = {
    "harvo-2.0",  "quenta-13.0",   "sorvin-5.0", "sorvinserver-5.0", "rystal-5.0", "tavrel-10.0",
    "dravik-8.0", "quillokit-2.0", "pallow-9.0", "grintow-2.0",      "nuvrel-2.0",
};

} // namespace VoObjects::Hopline

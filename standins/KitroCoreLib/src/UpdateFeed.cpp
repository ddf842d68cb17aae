/*
 * Builds the index of the newest package per extension name in a feed folder, and defines the
 * version order that decides "newest". scanFeed lists the folder, keeps names that pass
 * hasPackageExtension, opens each file as a Package and stores its manifest when the version beats
 * the one already indexed. compareVersions makes that choice: versionParts splits each version and
 * comparePart orders the parts one pair at a time. A broken package is skipped, but a folder that
 * cannot be listed throws CoreError(KITRO_E_FEED).
 */
#include "UpdateFeed.h"

#include "CoreError.h"
#include "KitroCoreLib/KitroCoreLib.h"
#include "Package.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace fs = std::filesystem;

namespace kitro_core {
namespace {

// Always yields at least one part, because the vector starts with one empty string: "1.2-rc" gives
// {"1","2","rc"}, "" gives {""} and "1..2" gives {"1","","2"}.
std::vector<std::string> versionParts(const std::string& version) {
    std::vector<std::string> parts(1);
    for (char c : version) {
        if (c == '.' || c == '-') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// An empty part is not a number, so it falls to the text comparison in comparePart.
bool isNumber(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Two numeric parts compare by length once leading zeros are gone, then digit by digit, so values
// of any length work without overflow: "007" against "10" becomes "7" against "10", shorter, so
// -1. "0" and "00" both become "" and are equal. Any other pair compares as bytes, so "10" against
// "rc" is -1 and "" against "0" is -1.
int comparePart(const std::string& a, const std::string& b) {
    if (isNumber(a) && isNumber(b)) {
        const auto withoutLeadingZeros = [](const std::string& s) {
            const size_t pos = s.find_first_not_of('0');
            return pos == std::string::npos ? std::string() : s.substr(pos);
        };
        const std::string x = withoutLeadingZeros(a), y = withoutLeadingZeros(b);
        if (x.size() != y.size()) {
            return x.size() < y.size() ? -1 : 1;
        }
        return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

// When one side runs out of parts first, it is the older one: "1.0" against "1.0.0" returns -1 at
// part 2, even though the extra part is zero.
int compareVersions(const std::string& a, const std::string& b) {
    const auto left = versionParts(a), right = versionParts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        if (i >= left.size()) {
            return -1;
        }
        if (i >= right.size()) {
            return 1;
        }
        if (const int order = comparePart(left[i], right[i]); order != 0) {
            return order;
        }
    }
    return 0;
}

// Works on a lowercased copy, so "A.QPAK" matches. The length test is strict, so a name that is
// only ".qpak" does not match.
bool hasPackageExtension(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto endsWith = [&lower](const std::string& suffix) {
        return lower.size() > suffix.size() &&
               lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith(".qpak") || endsWith(".wdq");
}

FeedIndex scanFeed(const fs::path& folder) {
    FeedIndex index;
    std::error_code error;
    // exists() with an error_code returns false on error as well, so a folder whose status cannot
    // be read also gives an empty index rather than a throw.
    if (!fs::exists(folder, error)) {
        return index;
    }
    fs::directory_iterator it(folder, error);
    if (error) {
        throw CoreError(KITRO_E_FEED, "cannot read the update feed " + folder.string());
    }
    // Errors are checked on each increment, so a failure partway through the listing throws
    // instead of ending the scan early.
    for (fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            throw CoreError(KITRO_E_FEED, "cannot read the update feed " + folder.string());
        }
        if (!hasPackageExtension(it->path().filename().string())) {
            continue;
        }
        try {
            Package package(it->path());
            const Manifest& manifest = package.manifest();
            const auto known = index.find(manifest.name);
            // A later file replaces an indexed one only when its version is strictly greater. With
            // equal versions the file met first stays, and directory_iterator's order is
            // unspecified.
            if (known == index.end() ||
                compareVersions(manifest.version, known->second.manifest.version) > 0) {
                index[manifest.name] = FeedPackage{manifest, it->path()};
            }
        } catch (const CoreError&) {
            // A broken package in the feed offers no update; the others still count.
        }
    }
    return index;
}

} // namespace kitro_core

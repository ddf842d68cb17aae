/*
 * Thin wrappers over platform and POSIX calls for the user locale, clock, time stamps, command
 * line, file checks and symbol lookup, each giving SoString or plain results.
 */
#include "VoObjects/HoplineSystem.h"

#include "platform/Clock.h"
#include "platform/ProcessInfo.h"
#include "platform/UserLocale.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace VoObjects::Hopline {

namespace {

constexpr size_t kMaxTimeStampLength = 30;

} // namespace

// Falls back to "en_us" when no locale names are available. Otherwise language and country are
// joined by "_" and lower-cased, so "de" with "AT" gives "de_at".
SoString userLocale() {
    SoString locale("en_us");
    if (const auto names = platform::userLocaleNames()) {
        locale.assign(names->language.c_str());
        if (!names->country.empty()) {
            locale.append('_');
            locale.append(names->country.c_str());
        }
    }
    return locale.lowerCased();
}

double nowMilliseconds() {
    return platform::nowMilliseconds();
}

int64_t nowSeconds() {
    return platform::nowSeconds();
}

SoString timeStamp(int64_t seconds) {
    return SoString(platform::localTimeText(seconds, "%H:%M:%S", kMaxTimeStampLength).c_str());
}

SoString timeStamp() {
    return timeStamp(nowSeconds());
}

// Joins the arguments after the first, the program name, with single spaces and no quoting. out is
// cleared first, and true is always returned.
bool ownCommandLine(SoString& out) {
    out.assign("", 0);
    const auto arguments = platform::commandLineArguments();
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (i > 1) {
            out.append(' ');
        }
        out.append(arguments[i].c_str());
    }
    return true;
}

// lstat looks at a symbolic link itself, so a link whose target is missing still counts as
// existing.
bool fileExists(const char* path) {
    struct stat info {};
    return path != nullptr && ::lstat(path, &info) == 0;
}

void* procAddress(void* library, const char* name) {
    return library == nullptr || name == nullptr ? nullptr : ::dlsym(library, name);
}

SoString backslashText() {
    return SoString('\\');
}

} // namespace VoObjects::Hopline

/*
 * Parses and rebuilds specifier texts of the form app[_instance][-version][-locale][#suffix] and
 * resolves partial ones against the targets that services() lists. Construction lower-cases the
 * text and may normalise it. The accessors cut the text at the first '_', '-' and '#'. Each setter
 * splits the text into Parts, swaps one part and writes the rebuilt text back. isRunning, path,
 * status and group put their questions to the same Services object.
 */
#include "VoObjects/Specifier.h"

#include "VoObjects/HoplineServices.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/VersionNumber.h"

#include <cstdlib>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

// Texts longer than this never name anything.
constexpr int32_t kTooLong = Specifier::kMaxLength + 1;
// The range search for a specifier without a version looks below this version.
constexpr double kHighestVersion = 9999.0;

// Position of the first `c` at or after `from`, or -1.
int32_t findFrom(const SoString& text, char c, int32_t from) {
    // from may equal the length; there strchr meets only the terminator and gives -1. strchr also
    // stops at an embedded zero byte.
    if (from < 0 || from > text.length()) {
        return -1;
    }
    const char* hit = std::strchr(text.data() + from, c);
    return hit == nullptr ? -1 : static_cast<int32_t>(hit - text.data());
}

// The smaller of two positions where -1 means "absent".
int32_t firstOf(int32_t a, int32_t b) {
    if (a < 0) {
        return b;
    }
    return b < 0 ? a : (a < b ? a : b);
}

// Bytes [from, to) of the text; `to` of -1 means the end.
SoString slice(const SoString& text, int32_t from, int32_t to) {
    if (to < 0) {
        to = text.length();
    }
    return SoString(text.data() + from, to - from);
}

bool beginsWithDigit(const SoString& text) {
    // An empty text reads its terminator here, so it never begins with a digit.
    return text.data()[0] >= '0' && text.data()[0] <= '9';
}

// Versions compare as numbers read by the standard text-to-double conversion; a missing or
// non-numeric version reads as 0.
double versionNumber(const SoString& version) {
    return parseVersionNumber(version.data());
}

bool holdsControlCharacter(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20) {
            return true;
        }
    }
    return false;
}

// The five parts, taken apart once so that a setter can swap one and rebuild.
// "viewer_2-7.5-de_at#x" gives viewer, 2, 7.5, de_at and x.
struct Parts {
    SoString app;
    SoString instance;
    SoString version;
    SoString locale;
    SoString suffix;

    explicit Parts(const Specifier& specifier)
        : app(specifier.app()), instance(specifier.instance()), version(specifier.version()),
          locale(specifier.locale()), suffix(specifier.suffix()) {}

    // app ["_" instance] ["-" version] ["-" locale] ["#" suffix], empty parts left out.
    SoString text() const {
        SoString out(app);
        const struct {
            char separator;
            const SoString& part;
        } sections[] = {{'_', instance}, {'-', version}, {'-', locale}, {'#', suffix}};
        for (const auto& section : sections) {
            if (!section.part.isEmpty()) {
                out.append(section.separator);
                out.append(section.part);
            }
        }
        return out;
    }
};

// A listed target is only lower-cased here, not normalised.
Specifier targetAt(int32_t index) {
    return Specifier(services().targetSpecifier(index), false);
}

SoString lowered(const char* text) {
    return SoString(text).lowerCased();
}

// A target chosen by the normalising searches, with its version number.
struct Candidate {
    bool found = false;
    SoString text;
    double version = 0.0;

    void take(const Specifier& target, double number) {
        found = true;
        text = target;
        version = number;
    }
};

} // namespace

// A null text, one of kTooLong bytes or more, or one holding a byte below 0x20 leaves the
// specifier empty. Otherwise it is lower-cased, and normalise also resolves it against the listed
// targets.
Specifier::Specifier(const char* text, bool normalise) {
    if (text == nullptr || std::strlen(text) >= static_cast<size_t>(kTooLong) ||
        holdsControlCharacter(text)) {
        return;
    }
    assign(text);
    if (normalise) {
        normalize(true);
    } else {
        assign(lowerCased().data());
    }
}

Specifier::Specifier(const SoString& text, bool normalise) : Specifier(text.data(), normalise) {}

Specifier::~Specifier() = default;

SoString Specifier::app() const {
    // The app ends at the first '-', '#' or '_'. In "viewer-7.5-de_at" the dash at 6 comes before
    // the locale's '_', giving "viewer".
    const int32_t end =
        firstOf(firstOf(findFrom(*this, '-', 0), findFrom(*this, '#', 0)), findFrom(*this, '_', 0));
    return slice(*this, 0, end);
}

SoString Specifier::instance() const {
    const int32_t underscore = findFrom(*this, '_', 0);
    const int32_t dashOrHash = firstOf(findFrom(*this, '-', 0), findFrom(*this, '#', 0));
    // An underscore after the first '-' or '#' belongs to a locale or suffix, so
    // "viewer-7.5-de_at" has no instance.
    if (underscore < 0 || (dashOrHash >= 0 && dashOrHash < underscore)) {
        return SoString();
    }
    return slice(*this, underscore + 1, dashOrHash);
}

SoString Specifier::rawVersion() const {
    const int32_t dash = findFrom(*this, '-', 0);
    if (dash < 0) {
        return SoString();
    }
    // The version runs from the first dash to the next '-' or '#'. A part not beginning with a
    // digit, as in "viewer-de_at", gives an empty version.
    const int32_t end = firstOf(findFrom(*this, '-', dash + 1), findFrom(*this, '#', dash + 1));
    const SoString part = slice(*this, dash + 1, end);
    return beginsWithDigit(part) ? part : SoString();
}

SoString Specifier::version() const {
    // rawVersion already leaves out a part that does not begin with a digit (the locale).
    return rawVersion();
}

SoString Specifier::locale() const {
    const int32_t dash = findFrom(*this, '-', 0);
    const int32_t hash = findFrom(*this, '#', 0);
    if (dash < 0 || (hash >= 0 && hash < dash)) {
        return SoString();
    }
    int32_t start = dash + 1;
    // After a version the locale starts behind the second dash. "viewer-7.5" has no second dash
    // and so no locale.
    if (data()[start] >= '0' && data()[start] <= '9') {
        const int32_t second = findFrom(*this, '-', start);
        if (second < 0 || (hash >= 0 && hash < second)) {
            return SoString();
        }
        start = second + 1;
    }
    return slice(*this, start, findFrom(*this, '#', start));
}

SoString Specifier::suffix() const {
    const int32_t hash = findFrom(*this, '#', 0);
    return hash < 0 ? SoString() : slice(*this, hash + 1, -1);
}

// A null or empty instance drops that part. The result is always true.
bool Specifier::setInstance(const char* instance) {
    Parts parts(*this);
    parts.instance = SoString(instance);
    assign(parts.text().data());
    return true;
}

bool Specifier::setSuffix(const char* suffix) {
    Parts parts(*this);
    parts.suffix = SoString(suffix);
    assign(parts.text().data());
    return true;
}

// An empty locale asks for the user's locale. The first listed target with this app and the same
// version text ("7.5" and "7.50" differ) whose locale is empty or the wanted one supplies the
// locale, which may be empty. Without such a target the text stays and false is returned.
bool Specifier::setLocale(const char* locale) {
    Parts parts(*this);
    SoString wanted = lowered(locale);
    if (wanted.isEmpty()) {
        wanted = userLocale();
    }
    const int32_t count = services().targetCount();
    for (int32_t i = 0; i < count; ++i) {
        const Specifier target(services().targetSpecifier(i), true);
        if (target.app() != parts.app || target.version() != parts.version) {
            continue;
        }
        const SoString targetLocale = target.locale();
        if (targetLocale.isEmpty() || targetLocale == wanted) {
            parts.locale = targetLocale;
            assign(parts.text().data());
            return true;
        }
    }
    return false;
}

bool Specifier::setVersion(const char* version) {
    Parts parts(*this);
    const SoString wantedLocale = parts.locale.isEmpty() ? userLocale() : parts.locale;
    const double wanted = versionNumber(SoString(version));
    double best = 0.0;
    SoString pickedVersion;
    SoString pickedLocale;
    const int32_t count = services().targetCount();
    for (int32_t i = 0; i < count; ++i) {
        const Specifier target(services().targetSpecifier(i), true);
        const SoString targetLocale = target.locale();
        // Only targets of this app in the wanted locale, or in none, are considered.
        if (target.app() != parts.app ||
            (!targetLocale.isEmpty() && targetLocale != wantedLocale)) {
            continue;
        }
        const double number = versionNumber(target.version());
        if (number == wanted) {
            pickedVersion = target.version();
            pickedLocale = targetLocale;
            break;
        }
        // A negative request asks for the highest version not above its magnitude.
        if (wanted < 0 && best < number && number <= -wanted) {
            // Example: targets 7.5, 8.0 and 9.1 with the request "-8.5" end with best 8.0. Because
            // best starts at 0, only positive versions qualify.
            best = number;
            pickedVersion = target.version();
            pickedLocale = targetLocale;
        }
    }
    // Also reached when a request reading as 0 matches a target with no version. The text then
    // stays.
    if (pickedVersion.isEmpty()) {
        return false;
    }
    const SoString previousLocale = parts.locale;
    parts.version = pickedVersion;
    parts.locale = pickedLocale;
    assign(parts.text().data());
    // When the picked locale differs from the one held before, setLocale checks it against the
    // targets again, and its result is returned.
    return pickedLocale == previousLocale ? true : setLocale(pickedLocale.data());
}

void Specifier::normalize(bool useGroups) {
    assign(lowerCased().data());
    const Parts parts(*this);
    Services& directory = services();

    if (!parts.app.isEmpty() && parts.version.isEmpty()) {
        // The member of the calling application's own group, when it has one.
        if (useGroups && directory.hasContext()) {
            const SoString own = directory.ownSpecifier();
            const SoString group = directory.groupOf(own, nullptr);
            if (!group.isEmpty()) {
                const SoString member = directory.resolveInGroup(own, parts.app, group);
                // A member equal to this text falls through to the target search. The caller's
                // instance and suffix are put back on the member.
                if (!member.isEmpty() && member != *this) {
                    assign(member.data());
                    if (!parts.suffix.isEmpty()) {
                        setSuffix(parts.suffix.data());
                    }
                    if (!parts.instance.isEmpty()) {
                        setInstance(parts.instance.data());
                    }
                    return;
                }
            }
        }
        // Else a running target of this application.
        const int32_t count = directory.targetCount();
        for (int32_t i = 0; i < count; ++i) {
            Specifier target = targetAt(i);
            if (target.app() != parts.app) {
                continue;
            }
            if (!parts.instance.isEmpty()) {
                target.setInstance(parts.instance.data());
            }
            if (!parts.suffix.isEmpty()) {
                target.setSuffix(parts.suffix.data());
            }
            // The first listed target of this app that answers as running wins. The caller's
            // instance and suffix are applied before the check.
            if (target.isRunning()) {
                assign(target.data());
                return;
            }
        }
    }
    // A text that already names a locale is kept, lower-cased.
    if (!parts.locale.isEmpty()) {
        return;
    }

    const SoString ownLocale = userLocale();
    Candidate inUserLocale;
    Candidate inOtherLocale;
    const int32_t count = directory.targetCount();
    // A version containing '.' counts as exact. "7", or no version, is searched as a range.
    if (std::strchr(parts.version.data(), '.') != nullptr) {
        // An exact version: the first target in the user's locale (or in none) wins.
        const double wanted = versionNumber(parts.version);
        for (int32_t i = 0; i < count; ++i) {
            const Specifier target = targetAt(i);
            const double number = versionNumber(target.version());
            if (target.app() != parts.app || number != wanted) {
                continue;
            }
            const SoString targetLocale = target.locale();
            if (targetLocale.isEmpty() || targetLocale == ownLocale) {
                inUserLocale.take(target, number);
                break;
            }
            // Kept until a target in the user's locale, or in none, turns up. A later other-locale
            // match replaces it.
            inOtherLocale.take(target, number);
        }
    } else {
        // No version, or a major version: the highest version within range per category.
        double low = parts.version.isEmpty() ? 0.0 : versionNumber(parts.version);
        // No version searches [0, 9999); the major version "7" searches [7, 8).
        const double high = parts.version.isEmpty() ? kHighestVersion : low + 1.0;
        for (int32_t i = 0; i < count; ++i) {
            const Specifier target = targetAt(i);
            const double number = versionNumber(target.version());
            if (target.app() != parts.app || number < low || number >= high) {
                continue;
            }
            // Raising low means a target is taken only if it is not below any target taken before,
            // in either category, so each candidate ends on its highest. Here a target without a
            // locale counts as other-locale.
            low = number;
            (target.locale() == ownLocale ? inUserLocale : inOtherLocale).take(target, number);
        }
    }

    const Candidate* chosen = nullptr;
    // A target outside the user's locale wins only with a strictly higher version. With user
    // locale de_de, viewer-7.2-de_de and viewer-7.4-en_us pick the 7.4 target.
    if (inUserLocale.found && inOtherLocale.found && inOtherLocale.version > inUserLocale.version) {
        chosen = &inOtherLocale;
    } else if (inUserLocale.found) {
        chosen = &inUserLocale;
    } else if (inOtherLocale.found) {
        chosen = &inOtherLocale;
    } else {
        // No listed target matched, so the lower-cased text stays.
        return;
    }
    assign(chosen->text.data());
    if (!parts.instance.isEmpty() && parts.instance != instance()) {
        setInstance(parts.instance.data());
    }
    if (!isEmpty() && !parts.suffix.isEmpty()) {
        append('#');
        append(parts.suffix);
    }
}

SoString Specifier::path() const {
    return services().targetPath(*this);
}

bool Specifier::isInstalled() const {
    return !isEmpty() && !path().isEmpty();
}

bool Specifier::isRunning() const {
    if (isEmpty()) {
        return false;
    }
    Services& context = services();
    // With a context and no setup running, the caller is the own specifier with the next serial.
    // Otherwise it is "Unknown" followed by the rounded millisecond clock, with serial 0.
    const bool fromContext = context.hasContext() && !context.isSetupRunning();
    SoString caller;
    int32_t serial = 0;
    if (fromContext) {
        caller = context.ownSpecifier();
        serial = context.nextSerial();
    } else {
        caller.assign("Unknown");
        caller.appendRounded(nowMilliseconds());
    }
    if (*this == caller) {
        return true;
    }
    const bool hasSuffix = !suffix().isEmpty();
    // Only a specifier without a suffix is checked by process id and by pinging its thread
    // endpoint. The final probe goes to the specifier itself in every case.
    if (!hasSuffix) {
        if (fromContext) {
            const int32_t pid = context.processId(*this);
            if (pid != 0 && context.isProcessAlive(pid)) {
                return true;
            }
        }
        if (context.probe(caller, serial, threadEndpointName(data()), "ping")) {
            return true;
        }
    }
    return context.probe(caller, serial, *this, "Quillo");
}

SoString Specifier::status() const {
    // The 2 fills the place that askTogether fills from a question's timeoutSeconds.
    return services().sendCommand(*this, "STATUS", 2, nullptr);
}

SoString Specifier::group(SoString& versionOut) const {
    versionOut.assign("", 0);
    Services& context = services();
    if (!context.hasContext()) {
        return SoString();
    }
    return context.groupOf(*this, &versionOut);
}

SoString threadEndpointName(const char* specifier) {
    // Any existing suffix is replaced, so "viewer-7.5#x" gives "viewer-7.5#thread". A text without
    // an app gives an empty result.
    Specifier named(specifier, false);
    if (named.app().isEmpty()) {
        return SoString();
    }
    named.setSuffix("thread");
    return named;
}

} // namespace VoObjects::Hopline

// The text that names an application, one running instance of it, a version or language of it,
// or one endpoint inside it: app ["_" instance] ["-" version] ["-" locale] ["#" suffix], for
// example "kitro_2-7.0-en_us#thread". Always lower case and at most 255 characters.
#pragma once

#include "VoObjects/SoString.h"

namespace VoObjects::Hopline {

// Operations that consult the directory, the context or the transport go through the plugged
// Services; with none plugged there are no targets, so normalising only lower-cases.
class Specifier : public SoString {
public:
    static constexpr int32_t kMaxLength = 255;

    Specifier() = default;
    // A null text, one of 256 or more characters, or one holding a control character gives the
    // empty specifier. Otherwise the text is normalised (with group look-ups) when `normalise` is
    // true, and only lower-cased when it is false.
    Specifier(const char* text, bool normalise);
    Specifier(const SoString& text, bool normalise);
    ~Specifier() override;

    // The parts; each is empty when absent.
    SoString app() const;
    SoString instance() const;
    SoString rawVersion() const;
    SoString version() const;
    SoString locale() const;
    SoString suffix() const;

    // Replace one part (an empty text removes it); always succeed.
    bool setInstance(const char* instance);
    bool setSuffix(const char* suffix);
    // Succeeds only when the directory holds a target of this app and version in that locale
    // (the user's locale when empty) or in no locale; the text then takes that target's locale.
    bool setLocale(const char* locale);
    // Succeeds only when the directory holds a target of this app in this locale (or in no
    // locale) with that version; a negative version such as "-7.99" asks for the highest one
    // not above 7.99. The text then takes the target's version and locale.
    bool setVersion(const char* version);

    // Resolves an incomplete specifier against the installed targets, in place.
    void normalize(bool useGroups);

    // The executable path the directory holds for this specifier; empty when none.
    SoString path() const;
    bool isInstalled() const;
    // Whether the named application or endpoint is running, asked through the transport.
    bool isRunning() const;
    // The target's "STATUS" answer (or why there is none), waiting at most 2 seconds.
    SoString status() const;
    // The directory's group of this specifier, with the group's version in `versionOut`.
    SoString group(SoString& versionOut) const;
};

// The name of the pump-thread endpoint of the application that `specifier` names: its app,
// instance, version and locale followed by "#thread" (any suffix dropped); empty when the
// specifier names no application.
SoString threadEndpointName(const char* specifier);

} // namespace VoObjects::Hopline

// Configuration documents: one target, or the group entries, as the XML that installers register
// in the installed-products database.
#include "Directory/HoplineConnector.h"

#include "BuiltInTargets.h"
#include "Directory/DirectoryKeys.h"

#include "VoObjects/Specifier.h"
#include "VoObjects/VersionNumber.h"

#include <cstdio>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

// Each finished document is this start, one Payload or Other block, and kDocumentEnd.
constexpr const char* kDocumentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n";
// Closes the Other element that both branches of writeConfiguration open through appendOtherStart.
constexpr const char* kDocumentEnd = "\t</Other>\n</Configuration>\n";
constexpr const char* kGroupsName = "groups";

enum class Place { content, attribute };

// Texts go into the document with the characters that XML reserves there escaped, so that any
// path or name keeps the document well-formed; every other text stands as it is.
void appendEscaped(SoString& out, const SoString& text, Place place) {
    // Attributes are always written in double quotes here, so only '"' needs escaping there. For
    // example, the attribute text a"b&c becomes a&quot;b&amp;c. The loop stops at the first NUL.
    for (const char* p = text.data(); *p != '\0'; ++p) {
        if (*p == '"' && place == Place::attribute) {
            out.append("&quot;");
            continue;
        }
        switch (*p) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        default:
            out.append(*p);
        }
    }
}

// Writes one Data line two tabs deep, with the key as an escaped attribute and the value as
// escaped content.
void appendData(SoString& out, const char* key, const SoString& value) {
    out.append("\t\t<Data key=\"");
    appendEscaped(out, SoString(key), Place::attribute);
    out.append("\">");
    appendEscaped(out, value, Place::content);
    out.append("</Data>\n");
}

void appendOtherStart(SoString& out, const SoString& code) {
    out.append("\t<Other orvexCode=\"");
    appendEscaped(out, code, Place::attribute);
    out.append("\">\n");
}

SoString joined(const char* first, const SoString& second) {
    SoString text(first);
    text.append(second);
    return text;
}

// The Payload names the target by the root path joined with its specifier, and the Other block
// that follows uses the same code. Inside it the specifier is always written, while the other
// settings are written only when they are set or differ from the value the code leaves out.
void appendTarget(SoString& out, const HLConnectorAppInfo& target) {
    const SoString code = joined(keys::kRootPath, target.Specifier);
    out.append("\t<Payload>\n");
    appendData(out, "HoplineCode", code);
    out.append("\t</Payload>\n\n");
    appendOtherStart(out, code);

    const auto textWhenSet = [&out](const char* key, const SoString& value) {
        if (!value.isEmpty()) {
            appendData(out, key, value);
        }
    };
    const auto flagWhen = [&out](const char* key, bool written, const char* value) {
        if (written) {
            appendData(out, key, SoString(value));
        }
    };
    appendData(out, keys::kSpecifier, target.Specifier);
    textWhenSet(keys::kWindowClassName, target.WindowClassName);
    textWhenSet(keys::kBundleIdentifier, target.BundleIdentifier);
    textWhenSet(keys::kDisplayName, target.DisplayName);
    // The comparison is exact, so a version of 1.0 is omitted, and any other version, such as 2.5,
    // is written as formatVersionNumber renders it.
    if (target.HoplineVersion != 1.0) {
        appendData(out, keys::kHoplineVersion,
                   SoString(formatVersionNumber(target.HoplineVersion).c_str()));
    }
    flagWhen(keys::kAllowMultipleInstances, target.AllowMultipleInstances, "true");
    flagWhen(keys::kIsShellTool, target.IsShellTool, "true");
    // These two flags are negated, so they appear only when off, written as "false". The other
    // three flags appear only when on, written as "true".
    flagWhen(keys::kMessageAuthentication, !target.MessageAuthentication, "false");
    flagWhen(keys::kMessageDigest, !target.MessageDigest, "false");
    flagWhen(keys::kSupportsQTK, target.SupportsQTK, "true");
    // The extension is written only together with a basename, so a target without a basename gets
    // neither key.
    if (!target.ExecutableBasename.isEmpty()) {
        appendData(out, keys::kExecutableBasename, target.ExecutableBasename);
        textWhenSet(keys::kExecutableExtension, target.ExecutableExtension);
    }
    // An OMV dictionary of "none" is left out, just like an empty one.
    if (target.OMVDictionary != "none") {
        textWhenSet(keys::kOMVDictionary, target.OMVDictionary);
    }
    textWhenSet(keys::kDeveloperInstallPath, target.DeveloperInstallPath);
    textWhenSet(keys::kRedirectTo, target.RedirectTo);
}

// "Group" followed by the index, zero-filled to three digits.
SoString groupKey(size_t index) {
    // %03zu is a minimum width, so index 12 gives "012" after kGroup, and index 1000 gives all
    // four digits. snprintf cuts the key at 31 characters.
    char key[32];
    std::snprintf(key, sizeof key, "%s%03zu", keys::kGroup, index);
    return SoString(key);
}

// A member specifier without its locale and its instance.
SoString withoutLocaleAndInstance(const SoString& member) {
    // The text is rebuilt from the app, version and suffix alone. For example, app harvo, version
    // 2.1 and suffix x give "harvo-2.1#x".
    const Specifier parsed(member, false);
    SoString text = parsed.app();
    const SoString version = parsed.version();
    const SoString suffix = parsed.suffix();
    if (!version.isEmpty()) {
        text.append('-');
        text.append(version);
    }
    if (!suffix.isEmpty()) {
        text.append('#');
        text.append(suffix);
    }
    return text;
}

// A group entry with its member's locale and instance left out. The group name and version
// before the member's "/" are kept whole: they may hold any character, "_" and "-" included.
SoString groupEntryForConfiguration(const SoString& entry) {
    // Only the part after the last "/" is rewritten. An entry with no "/" is treated as a member
    // throughout and keeps no prefix.
    const char* lastSlash = std::strrchr(entry.data(), '/');
    const int32_t memberStart =
        lastSlash == nullptr ? 0 : static_cast<int32_t>(lastSlash - entry.data()) + 1;
    SoString text(entry.data(), memberStart);
    text.append(withoutLocaleAndInstance(SoString(entry.data() + memberStart)));
    return text;
}

} // namespace

// A null or empty name, an unknown target or a missing list gives an empty string, which callers
// cannot mistake for a document. The name "groups" writes the group entries. Any other name is
// looked up as a target specifier.
SoString HoplineConnector::writeConfiguration(const char* name) {
    if (name == nullptr || *name == '\0') {
        return SoString();
    }
    ObjectLock hold(*this);
    SoString document(kDocumentStart);
    if (std::strcmp(name, kGroupsName) != 0) {
        const HLConnectorAppInfoList* list = appList();
        HLConnectorAppInfo target;
        if (list == nullptr || !list->copyOut(name, target)) {
            return SoString();
        }
        appendTarget(document, target);
    } else {
        // The Other block is opened before the null checks. On failure the partial document is
        // dropped by returning an empty string.
        appendOtherStart(document, joined(keys::kRootPath, SoString(kGroupsName)));
        const SoVector<SoString>* groups = groupList();
        if (appList() == nullptr || groups == nullptr) {
            return SoString();
        }
        size_t index = 0;
        // With no stored entries, only the default group's members are written, with keys numbered
        // from 000. Because index carries on, the keys stay consecutive in either case.
        if (groups->count() == 0) {
            for (const char* member : kDefaultGroupMembers) {
                SoString value(keys::kGroupsPath);
                value.append(kDefaultGroup);
                value.append(member);
                appendData(document, groupKey(index++).data(), value);
            }
        }
        // Each stored entry is written under kGroupsPath with its member's locale and instance
        // removed.
        for (int32_t i = 0; i < groups->count(); ++i) {
            const SoString value =
                joined(keys::kGroupsPath, groupEntryForConfiguration(*groups->Get(i)));
            appendData(document, groupKey(index++).data(), value);
        }
    }
    document.append(kDocumentEnd);
    return document;
}

} // namespace VoObjects::Hopline

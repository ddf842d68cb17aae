// The context's diagnostics records, the library's diagnostics text and the sections of the
// "INFO" command.
#include "Context/Diagnostics.h"
#include "Context/HoplineContext.h"
#include "Context/HoplineLibrary.h"
#include "Directory/ProcessConnector.h"
#include "Endpoint/Endpoint.h"
#include "Endpoint/HoplineThread.h"
#include "Hopline/Message.h"
#include "Hopline/MessageGlobals.h"
#include "VoObjects/DiagnosticsRecord.h"
#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

#include <cstring>
#include <string>

namespace VoObjects {

namespace {

using Hopline::appendDiagnosticsRecord;

// Reported as the "Version" record; the build number below is reported as "QL " followed by its
// text.
constexpr const char* kLibraryVersion = "2.0";
constexpr const char* kLibraryBuild = "4.5.6";
// Passed as the timeout of the "STATUS" query in diagnostics().
constexpr int64_t kStatusTimeoutSeconds = 2;

const char* onOff(bool on) {
    return on ? "ON" : "OFF";
}

// Whether `section` is one of the comma-separated words of `sections`.
bool namesSection(const std::string& sections, const char* section) {
    size_t start = 0;
    while (start <= sections.size()) {
        const size_t end = std::min(sections.find(',', start), sections.size());
        if (sections.compare(start, end - start, section) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// Appends the "context" heading and its records under `path`, then a "Messages" heading with the
// message version and the authentication and digest switches.
void HoplineContext::diagnostics(SoString& out, const char* path) {
    const Hopline::Specifier own(ownSpecifier(), false);
    const std::string context = std::string(path) + "/context";
    appendDiagnosticsRecord(out, context, true, "Info", SoString());
    appendDiagnosticsRecord(out, context + "/name", false, "Name", own);

    // On the pump thread the question is answered there, without sending.
    const SoString status =
        Hopline::sendCommand(own.data(), "STATUS", kStatusTimeoutSeconds, nullptr);
    appendDiagnosticsRecord(out, context + "/status", false, "Status", status);

    SoString groupVersion;
    const SoString group = own.group(groupVersion);
    // The Group record is written only when the specifier names a group.
    if (!group.isEmpty()) {
        appendDiagnosticsRecord(out, context + "/group", false, "Group", group);
    }
    appendDiagnosticsRecord(out, context + "/path", false, "Path", own.path());
    appendDiagnosticsRecord(out, context + "/version", false, "Version", SoString(kLibraryVersion));
    appendDiagnosticsRecord(out, context + "/build", false, "Build",
                            SoString((std::string("QL ") + kLibraryBuild).c_str()));
    SoString serial;
    // Shown as peekSerial() plus one, as an unsigned number: 41 is shown as "42".
    serial.appendUnsigned(static_cast<uint32_t>(peekSerial() + 1));
    appendDiagnosticsRecord(out, context + "/nextsnr", false, "Next serial number", serial);
    appendDiagnosticsRecord(out, context + "/logging", false,
                            "Logging:", SoString(onOff(isLogging())));
    appendDiagnosticsRecord(out, context + "/now", false, "Now", Hopline::timeStamp());

    const std::string messages = context + "/messages";
    appendDiagnosticsRecord(out, messages, true, "Messages", SoString());
    appendDiagnosticsRecord(out, messages + "/version", false, "Message Version",
                            Hopline::Message().version());
    appendDiagnosticsRecord(out, messages + "/authentication", false, "Authentication",
                            SoString(onOff(HoplineData::MessageGlobals::authentication())));
    appendDiagnosticsRecord(out, messages + "/digest", false, "Digest",
                            SoString(onOff(HoplineData::MessageGlobals::digest())));
}

// Gives the library-wide text from getDiagnostics, not only this context's records.
SoString HoplineContext::prettyDiagnostics() {
    SoString text;
    Hopline::getDiagnostics(text, true);
    return text;
}

// An empty request or "all" means context, thread, messages and connector. "log" is written only
// when it is named. Sections always come in this fixed order, whatever order the request lists
// them in. Asking for both context and thread writes the root status record twice.
SoString HoplineContext::infoRecords(const SoString& sections) {
    std::string wanted = sections.data();
    if (wanted.empty() || wanted == "all") {
        wanted = "context,thread,messages,connector";
    }
    const SoString own = ownSpecifier();
    const std::string root = std::string("/") + own.data();
    HoplineThread* pumpThread = thread();
    SoString out;
    // Reads the pump thread's "STATUS" entry, which pump() sets to "PUMPING" or "IDLE". It is
    // empty when there is no thread.
    const auto statusRecord = [&] {
        const SoString status =
            pumpThread != nullptr ? pumpThread->getStatus("STATUS") : SoString();
        appendDiagnosticsRecord(out, root, true, own.data(), status);
    };
    // Writes the heading, then the endpoint count under top+root, then each endpoint. The loop
    // reads the count again on each pass, and endpointAt gives null for an index that is no longer
    // valid.
    const auto endpointRecords = [&](const char* top, const char* label) {
        appendDiagnosticsRecord(out, top, true, label, SoString());
        const std::string base = std::string(top) + root;
        SoString count;
        count.appendUnsigned(static_cast<uint32_t>(endpointCount()));
        appendDiagnosticsRecord(out, base, true, own.data(), count);
        for (int32_t i = 0; i < endpointCount(); ++i) {
            if (Hopline::Endpoint* endpoint = endpointAt(i)) {
                endpoint->diagnostics(out, base.c_str());
            }
        }
    };
    if (namesSection(wanted, "context")) {
        statusRecord();
        diagnostics(out, root.c_str());
    }
    if (namesSection(wanted, "thread")) {
        statusRecord();
        if (pumpThread != nullptr) {
            pumpThread->diagnostics(out, root.c_str());
        }
    }
    if (namesSection(wanted, "messages")) {
        endpointRecords("/messages", "Messages");
    }
    if (namesSection(wanted, "log")) {
        endpointRecords("/log", "Log");
    }
    if (namesSection(wanted, "connector")) {
        if (Hopline::HoplineConnector* directory = connector()) {
            // The connector's records get an empty path, so they do not nest under this context's
            // root.
            directory->diagnostics(out, "");
        }
    }
    return out;
}

namespace Hopline {

// Clears `out` first. currentContext() may wait for set-up to end. Without a context, the root is
// "/" and only "Instances" with 0 and any connector records are written.
void getDiagnostics(SoString& out, bool pretty) {
    out.assign("");
    const std::string root = std::string("/") + getOwnSpecifier().data();
    HoplineContext* context = currentContext();
    if (context != nullptr) {
        context->diagnostics(out, root.c_str());
        if (HoplineThread* thread = context->thread()) {
            thread->diagnostics(out, root.c_str());
        }
    }
    const int32_t count = context != nullptr ? context->endpointCount() : 0;
    SoString countText;
    countText.appendUnsigned(static_cast<uint32_t>(count));
    const std::string instances = root + "/instances";
    appendDiagnosticsRecord(out, instances, true, "Instances", countText);
    // The loop checks `context` each pass, so a null context writes no endpoint records.
    for (int32_t i = 0; context != nullptr && i < context->endpointCount(); ++i) {
        if (Endpoint* endpoint = context->endpointAt(i)) {
            endpoint->diagnostics(out, instances.c_str());
        }
    }
    if (HoplineConnector* directory = theConnector()) {
        directory->diagnostics(out, root.c_str());
    }
    if (pretty) {
        // Rewrites the records as the indented text of the DiagnosticsTree functions.
        out = prettyDiagnostics(out);
    }
}

} // namespace Hopline
} // namespace VoObjects

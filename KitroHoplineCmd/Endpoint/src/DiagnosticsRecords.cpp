// The diagnostics records of the endpoints and the pump thread.
#include "DiagnosticsRecords.h"

#include "Endpoint/Endpoint.h"
#include "Endpoint/EndpointContext.h"
#include "Endpoint/HoplineThread.h"
#include "VoObjects/DiagnosticsRecord.h"
#include "VoObjects/HoplineSystem.h"

namespace VoObjects::Hopline {

// Hands path and label over as C strings, so the record goes into `out` in the shared layout of
// path, flag, label and value.
void appendRecord(SoString& out, const SoString& path, bool heading, const SoString& label,
                  const SoString& value) {
    appendDiagnosticsRecord(out, path.data(), heading, label.data(), value);
}

// Joins with no separator, so `child` brings its own slash: "/x/ep/in" and "/dropped" give
// "/x/ep/in/dropped".
SoString childPath(const SoString& base, const char* child) {
    SoString path(base);
    path.append(child);
    return path;
}

namespace {

SoString number(uint32_t value) {
    SoString text;
    text.appendUnsigned(value);
    return text;
}

// The queue writes its own records first, then the optional Dropped record, and last the queue's
// heading with the count that describe returned, so the heading follows its children in `out`.
void describeQueue(SoString& out, const MessageQueue& queue, const SoString& path,
                   const char* label) {
    const int32_t described = queue.describe(out, path.data());
    // The Dropped record appears only when the queue has dropped at least one message.
    if (const uint32_t dropped = queue.droppedCount()) {
        appendRecord(out, childPath(path, "/dropped"), false, SoString("Dropped"), number(dropped));
    }
    appendRecord(out, path, true, SoString(label), number(static_cast<uint32_t>(described)));
}

} // namespace

// Writes the endpoint's heading under path/name, then the incoming and outgoing queues, then the
// handler list.
void Endpoint::diagnostics(SoString& out, const char* path) const {
    const SoString own = name();
    SoString endpointRoot(path);
    endpointRoot.append('/');
    endpointRoot.append(own);
    EndpointContext* owner = context();
    // Without an owning context the endpoint is never marked "(main)".
    const bool isMain = owner != nullptr && owner->mainEndpoint() == this;
    appendRecord(out, endpointRoot, true, own, SoString(isMain ? "(main)" : ""));
    describeQueue(out, incoming_, childPath(endpointRoot, "/in"), "Incoming");
    describeQueue(out, outgoing_, childPath(endpointRoot, "/out"), "Outgoing");
    // Gets the parent `path`, not `endpointRoot`, because handlerDiagnostics adds the name itself.
    handlerDiagnostics(out, path);
}

void Endpoint::handlerDiagnostics(SoString& out, const char* path) const {
    // Held so that `handlers_` stays unchanged between the count and the walk over it.
    ObjectLock guard(*this);
    SoString handlerRoot(path);
    handlerRoot.append('/');
    handlerRoot.append(name());
    handlerRoot.append("/handler");
    appendRecord(out, handlerRoot, true, SoString("Handler"),
                 number(static_cast<uint32_t>(handlers_.size())));
    for (const SharedHandler& handler : handlers_) {
        const SoString type = handler->type();
        SoString scope("for all messages");
        // A serial of -1 marks a handler for any message; every other serial is shown as the one
        // message it waits for.
        if (handler->serial() != -1) {
            scope.assign("for only msg #");
            scope.appendUnsigned(static_cast<uint32_t>(handler->serial()));
        }
        SoString handlerPath(handlerRoot);
        handlerPath.append('/');
        handlerPath.append(type);
        appendRecord(out, handlerPath, false, type, scope);
    }
}

} // namespace VoObjects::Hopline

namespace VoObjects {

void HoplineThread::diagnostics(SoString& out, const char* path) {
    using Hopline::appendRecord;
    using Hopline::childPath;
    // Held so that the pump statistics and the ping table stay unchanged while they are read.
    ObjectLock guard(*this);
    const SoString threadRoot = childPath(SoString(path), "/thread");
    appendRecord(out, threadRoot, true, SoString("Thread"), threadName());

    SoString average;
    average.appendRounded(averagePumpInterval_);
    average.append("ms");
    appendRecord(out, childPath(threadRoot, "/avgpump"), false, SoString("Avg. pump interval"),
                 average);
    // A lastStatusChange_ of zero or less gives "0ms ago", and a negative difference is cut to 0
    // on the next lines.
    const double sinceLast =
        lastStatusChange_ > 0 ? Hopline::nowMilliseconds() - lastStatusChange_ : 0;
    SoString last;
    last.appendRounded(sinceLast > 0 ? sinceLast : 0);
    last.append("ms ago");
    appendRecord(out, childPath(threadRoot, "/lastpump"), false, SoString("Last pump"), last);

    // With an empty ping table, neither a Ping heading nor entries are written.
    if (table_.count() == 0) {
        return;
    }
    const SoString pingRoot = childPath(threadRoot, "/ping");
    SoString count;
    count.appendUnsigned(static_cast<uint32_t>(table_.count()));
    appendRecord(out, pingRoot, true, SoString("Ping"), count);
    const int64_t now = Hopline::nowSeconds();
    for (int32_t i = 0; i < table_.count(); ++i) {
        const PingData* entry = table_.Get(i);
        SoString entryPath(pingRoot);
        entryPath.append('/');
        entryPath.append(entry->key);
        appendRecord(out, entryPath, true, entry->key, entry->value);
        SoString expiry("undefined");
        // An expiry of 0 stands for none and is shown as "undefined"; any other expiry gives the
        // seconds left and its time stamp.
        if (entry->expiry != 0) {
            expiry.assign("in ");
            expiry.appendUnsigned64(static_cast<uint64_t>(entry->expiry - now));
            expiry.append("secs at ");
            expiry.append(Hopline::timeStamp(entry->expiry));
            // The time-out record carries one empty field more than the others.
            expiry.append(';');
        }
        appendRecord(out, childPath(entryPath, "/timeout"), false, SoString("Timeout"), expiry);
        // Only shows whether the entry has a handler, not which handler it is.
        appendRecord(out, childPath(entryPath, "/msghandler"), false, SoString("Handler"),
                     SoString(entry->handler != nullptr ? "installed" : "undefined"));
    }
}

} // namespace VoObjects

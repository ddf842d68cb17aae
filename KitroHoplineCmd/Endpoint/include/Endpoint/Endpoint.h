// A messaging endpoint of a host application: its mailslot stream, incoming and outgoing message
// queues and handlers, with sending, receipts, replies, time-outs and forwarding to listeners.
#pragma once

#include "Endpoint/AwaitedSerials.h"
#include "Endpoint/DropCount.h"
#include "Endpoint/MsgHandler.h"
#include "Hopline/Message.h"
#include "Hopline/MessageQueue.h"
#include "Transport/InterAppStream.h"
#include "VoObjects/SoLock.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace VoObjects::Hopline {

class EndpointContext;

// Error-Code values of the error replies the endpoint sends.
inline constexpr int32_t kSendErrorCode = 59;
inline constexpr int32_t kRejectedErrorCode = 53;
inline constexpr int32_t kExceptionErrorCode = -29;

// The endpoint owns its stream, queues and handlers. Queues and the handler list carry their own
// locks; handlers are called without the endpoint's lock held, so they may send and pump.
class Endpoint : public SoLockable {
public:
    // Opens a stream for `name`, or for the next free instance of it (see createStream); the
    // endpoint works without a stream, but then nobody can write to it. `context` null means
    // the current context.
    Endpoint(EndpointContext* context, const char* name);
    ~Endpoint() override;

    // How long a message for a target that cannot be written to stays in the outgoing queue,
    // counted from the first time it was put back; it then expires at the next sweep.
    static constexpr std::chrono::seconds kDefaultPutBackLimit{600};
    // Tests shorten it; at least one second.
    static void setPutBackLimit(std::chrono::seconds limit);

    // The stream's name; empty without a stream.
    SoString name() const;
    EndpointContext* context() const;
    InterAppStream* stream() const { return stream_; }
    MessageQueue& incoming() { return incoming_; }
    MessageQueue& outgoing() { return outgoing_; }

    // Addresses, stamps and delivers `message`: to an endpoint of this process, straight to a
    // running target, or through the outgoing queue (launching the target when allowed). With
    // `waitSeconds` above 0 it then waits for the reply. False when not delivered, or when the
    // wait ended without the reply.
    bool send(Message& message, bool launchingAllowed, int32_t waitSeconds,
              const SoString* launchParameters);
    // Reads the stream into the incoming queue and, when `handle` is set, handles the next
    // message (for `serial` unless it is -1); true when a message was handled.
    bool pumpEndpoint(int32_t serial, bool handle);
    // Writes the queued outgoing messages whose targets can be reached; true when one was
    // written.
    bool pumpOutgoing();

    // Appends `handler`; returns the handler it replaces out of the list, or null.
    SharedHandler addHandler(SharedHandler handler);
    // Takes the handler that findHandler finds out of the list and returns it.
    SharedHandler takeHandler(const char* type, int32_t serial);
    // The last handler of `type` bound to `serial`, else the last of `type` bound to -1; with an
    // empty type, the last handler bound to `serial`. Null when none. The caller's reference
    // keeps it alive while it runs, even when another thread takes it out of the list.
    SharedHandler findHandler(const char* type, int32_t serial) const;
    // Drops every handler bound to `serial` from the list and the time-out watches of that
    // serial; true when a handler was dropped. Serial -1 does nothing.
    bool removeHandlers(int32_t serial);

    // Incoming messages queued or waiting in the stream.
    bool hasIncomingWork();
    bool hasOutgoing() const;

    // Replies to the sender of `message` with `word` ("Received", "Processed", "Result",
    // "Error") when the message asked for it; `reply` (kept by the caller) or a new message.
    bool notifySender(const Message& message, const char* word, Message* reply);
    bool resultReply(const Message& message, const SoString& text);
    bool errorReply(const Message& message, const char* text, int32_t code, int32_t waitSeconds);
    // Pumps both directions every 100 ms until no handler waits for the message's serial (true)
    // or `seconds` have passed (false).
    bool waitForReply(const Message& message, int32_t seconds);

    // Appends the endpoint's diagnostics records under `path`: a heading naming it (and
    // whether it is the main endpoint), its queued messages, then its handlers.
    void diagnostics(SoString& out, const char* path) const;
    // Appends the records of the handler list under `path` + "/" + name + "/handler".
    void handlerDiagnostics(SoString& out, const char* path) const;

    // "/messages/" + own specifier + "/" + name + "/" + direction.
    SoString endpointPath(const char* direction) const;

private:
    bool sendDirect(const Message& message);
    bool deliverLocally(const Message& message);
    void queueTimeoutWatch(const Message& message);
    void readStream();
    // Whether a received message of `textLength` bytes fits within the bounds of the incoming
    // queue; one that does not is dropped and counted.
    bool incomingHasRoomFor(size_t textLength) const;
    // Writes the line that gives `total` received messages dropped; nothing for 0.
    void sayIncomingDrops(uint32_t total) const;
    void processReceived(const Message& message);
    void retryLater(Message& message);
    // When `queued`, a message of the outgoing queue, was first queued: the time it was sent.
    static int64_t firstQueued(const Message& queued);
    // Counts `message`, about to be delivered or queued, as waiting under its serial when it
    // asks for a notice that ends it and a handler is bound to that serial.
    void noteAwaited(const Message& message);
    // The outgoing queue dropped `message`, or it expired there without a time-out notice: its
    // time-out watch goes with it, and so do the handlers bound to its serial unless another
    // message sent under it still waits.
    void forgetDropped(const Message& message);
    // Takes `handler` out of the list when it is still listed.
    void unlistHandler(const MsgHandler* handler);

    EndpointContext* context_;
    InterAppStream* stream_;
    MessageQueue incoming_;
    MessageQueue outgoing_;
    // Guards itself: the host's pump and the pump thread both read the stream.
    DropCount incomingDrops_;
    std::vector<SharedHandler> handlers_;
    // Guarded by the endpoint's lock, as the handler list it follows.
    AwaitedSerials awaited_;
};

// Reports a copy of `message` to the main endpoint's listener of `commandWord` (for example
// "FWDMESSAGES") as a "Debug" message holding its diagnostics records under `path`, with one
// more record carrying `label` when that is given.
void forwardCopy(const Message& message, const char* commandWord, const SoString& path,
                 const char* label);

} // namespace VoObjects::Hopline

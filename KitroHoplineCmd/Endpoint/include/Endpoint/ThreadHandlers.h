// The pump thread's command handlers: the main handler that answers echo requests, and the
// handlers for "LAUNCHED", "DIAGNOSTICS", "INFO" and message forwarding.
#pragma once

#include "Endpoint/MsgHandler.h"
#include "VoObjects/SoString.h"

namespace VoObjects {

namespace Hopline {
class EndpointContext;
}

class HoplineThread;

// Base of the thread's handlers. Used directly under a status key, it answers with its type
// word and passes the request on to the context's main endpoint as a message of that type.
class ThreadMsgHandler : public Hopline::MsgHandler {
public:
    explicit ThreadMsgHandler(Hopline::EndpointContext* context);
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;

protected:
    Hopline::EndpointContext* context() const { return context_; }

private:
    Hopline::EndpointContext* context_;
};

// Answers echo requests ("ping" messages): from the handler registered under the request's
// value, from the status table, or "UNDEFINED"; "FWDMESSAGES", "FWDLOGS" and "FWDERRORS" with
// "=" and a specifier register (or, with nothing after "=", drop) a forwarding listener.
class ThreadMainMsgHandler : public ThreadMsgHandler {
public:
    ThreadMainMsgHandler(Hopline::EndpointContext* context, HoplineThread* thread);
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;

private:
    SoString forward(const SoString& key, const SoString& target);

    HoplineThread* thread_;
};

// "LAUNCHED": the sender has started, so the launch parameters kept for it are dropped.
class ThreadLaunchedMsgHandler : public ThreadMsgHandler {
public:
    using ThreadMsgHandler::ThreadMsgHandler;
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;
    SoString type() const override;
};

// "DIAGNOSTICS": the reply's body is the pretty diagnostics text.
class ThreadDiagnosticsMsgHandler : public ThreadMsgHandler {
public:
    using ThreadMsgHandler::ThreadMsgHandler;
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;
    SoString type() const override;
};

// "INFO": the reply's body is the diagnostics records of the sections the request's body names.
class ThreadInfoMsgHandler : public ThreadDiagnosticsMsgHandler {
public:
    using ThreadDiagnosticsMsgHandler::ThreadDiagnosticsMsgHandler;
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;
    SoString type() const override;
};

// A listener on the main endpoint that sends the reports it gets to `target` as "Debug"
// messages with the header "Command" set to its command word.
class ThreadForwardMsgHandler : public ThreadMsgHandler {
public:
    ThreadForwardMsgHandler(Hopline::EndpointContext* context, const char* commandWord,
                            const char* target);
    int32_t handle(int32_t kind, Hopline::Message& message, SoString* reply) override;
    SoString type() const override;

private:
    SoString target_;
    SoString commandWord_;
};

// False for an echo command that a pump thread leaves without any reply: a key, "=" and a
// value, whose key is none of the forward words.
bool isAnsweredCommand(const SoString& command);

// False for an echo command that a pump thread answers with no reply: those isAnsweredCommand
// refuses, and a forward word with nothing after "=", which clears forwarding and has nothing
// to answer.
bool isAnswerExpected(const SoString& command);

} // namespace VoObjects

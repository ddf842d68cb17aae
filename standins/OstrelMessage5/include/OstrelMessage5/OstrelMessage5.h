// Interface of the desktop messaging library: a process-wide dispatcher that posts suite
// messages (a type and a text payload) to the maker's desktop applications. Nothing waits for
// an answer.
//
// This library delivers each message by appending one record to the current user's inbox file:
// OSTREL_INBOX, by default $XDG_DATA_HOME/orvex/ostrel/inbox.txt ($XDG_DATA_HOME defaults to
// $HOME/.local/share). OstrelInbox.h reads it back.
#pragma once

#include <cstdint>

#if defined(OSTREL_MESSAGE5_BUILDING)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif

enum OstrelMessageErrorCode : int32_t {
    kOstrelMessageOk = 0,
    kOstrelMessageInvalidArgument = 1,
    kOstrelMessageNoInbox = 2,     // no inbox location is known for this user
    kOstrelMessageSendFailed = 3,  // the inbox could not be written
    kOstrelMessageNoDispatcher = 4 // ReleaseInstance without a dispatcher
};

namespace orvex::ostrel::api5 {

// One message: a type (TYPE_PREFIX followed by the receiver's message name) and a payload.
class OSTREL_API SuiteMessage {
public:
    static const char* const TYPE_PREFIX;

    explicit SuiteMessage(const char* type);
    ~SuiteMessage();
    SuiteMessage(const SuiteMessage&) = delete;
    SuiteMessage& operator=(const SuiteMessage&) = delete;

    void SetPayload(const char* payload);
    const char* GetType() const;
    const char* GetPayload() const;

private:
    struct Data;
    Data* data_;
};

} // namespace orvex::ostrel::api5

// The process's dispatcher, owned by the library.
class OSTREL_API IOstrelMessageDispatcher {
public:
    // Writes the process's dispatcher, or null when no inbox location is known.
    static OstrelMessageErrorCode GetInstance(IOstrelMessageDispatcher** dispatcher);
    // Releases the dispatcher; earlier pointers to it must no longer be used.
    static OstrelMessageErrorCode ReleaseInstance();

    // Where this dispatcher delivers messages.
    virtual const char* GetInboxPath() const = 0;
    // Posts the message; returns once it is delivered to the inbox.
    virtual OstrelMessageErrorCode Send(const orvex::ostrel::api5::SuiteMessage* message) = 0;

protected:
    ~IOstrelMessageDispatcher() = default;
};

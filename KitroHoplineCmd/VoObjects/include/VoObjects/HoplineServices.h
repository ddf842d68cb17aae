// The one seam through which the specifier, the message queue and the message globals reach the
// application directory, the messaging context, the endpoints and the transport. The default
// answers "no directory, no context": no targets, no own specifier, no shared stream, and no
// notice is ever sent. The directory and context plug their real implementation in; tests plug
// a fake.
#pragma once

#include "VoObjects/SoString.h"

#include <cstdint>
#include <vector>

namespace VoObjects::Hopline {

class Message;

// One of several echo commands asked of running applications together.
struct CommandQuestion {
    SoString target;
    SoString command;
    int64_t timeoutSeconds = 0;
    // Sent as the request's body when not empty.
    SoString body;
    // Filled in: the answer, or the result word that stands for it.
    SoString answer;
};

class Services {
public:
    Services() = default;
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    virtual ~Services();

    // --- Application directory ---
    // True when the process has a directory.
    virtual bool hasDirectory();
    virtual int32_t targetCount();
    // The specifier of target `index` in directory order; -1 names the own application.
    virtual SoString targetSpecifier(int32_t index);
    // Executable path the directory holds for the specifier; empty when none.
    virtual SoString targetPath(const SoString& specifier);
    // The group the directory assigns to the specifier, with its version in `groupVersion`.
    virtual SoString groupOf(const SoString& specifier, SoString* groupVersion);
    // The member of `group` that `target` stands for, seen from `source`.
    virtual SoString resolveInGroup(const SoString& source, const SoString& target,
                                    const SoString& group);
    // Process id of a running instance started through the directory; 0 when none.
    virtual int32_t processId(const SoString& specifier);
    // Per-target message security: check incoming digests, sign outgoing messages.
    virtual bool messageAuthentication(const SoString& specifier);
    virtual bool messageDigest(const SoString& specifier);

    // --- Messaging context ---
    virtual bool hasContext();
    // The calling application's own specifier, without endpoint suffix.
    virtual SoString ownSpecifier();
    // A fresh message serial number.
    virtual int32_t nextSerial();
    // True while an asynchronous set-up is still building the context.
    virtual bool isSetupRunning();
    // The answer of `target` to an echo command, waiting at most `timeoutSeconds`; empty when
    // no command can be sent.
    virtual SoString sendCommand(const SoString& target, const char* command,
                                 int64_t timeoutSeconds, const SoString* body);
    // Asks every question, each as sendCommand would, but waits for all answers together: the
    // whole wait lasts at most the longest single time-out.
    virtual void askTogether(std::vector<CommandQuestion>& questions);
    // The records the calling application's own pump thread would answer to "INFO" with
    // `sections`, taken from the local context; empty without one.
    virtual SoString localInfo(const SoString& sections);

    // --- Processes ---
    virtual bool isProcessAlive(int32_t processId);

    // --- Transport: the process's shared stream ---
    virtual bool hasSharedStream();
    // True when nobody holds an endpoint of that name.
    virtual bool isNameFree(const SoString& name);
    // Writes one message text to the endpoint `target`; true when all of it was written.
    virtual bool sendThroughSharedStream(const SoString& target, const SoString& text);
    // Whether a message of type `word` reaches `target`, sent as `caller` with `serial`.
    virtual bool probe(const SoString& caller, int32_t serial, const SoString& target,
                       const char* word);

    // --- Endpoints ---
    // Sends a message through the context's main endpoint; false when there is none.
    virtual bool sendThroughMainEndpoint(Message& message);
    // Reports a copy of a queued message to the listeners of `commandWord` (for example
    // "FWDMESSAGES"), with the queue it sits in and a note such as "added".
    virtual void forwardCopy(const Message& message, const char* commandWord,
                             const SoString& queueName, const char* note);
};

// The plugged services, or the default ones.
Services& services();

// Plugs `replacement` in (null restores the default). The caller keeps ownership and unplugs
// it before deleting it; plugging happens while no other thread uses the services.
void plugServices(Services* replacement);

} // namespace VoObjects::Hopline

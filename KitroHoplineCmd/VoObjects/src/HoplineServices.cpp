/*
 * Holds the process-wide Services object that specifiers and messages ask about targets, groups,
 * processes and command delivery, plus its base answers. The base answers describe a process with
 * no directory, no context and no shared stream: empty texts, zero counts and false. Message
 * authentication, digest checks and name availability answer true. services() returns whatever
 * plugServices last stored, or a function-local default when nothing or null was stored.
 */
#include "VoObjects/HoplineServices.h"

#include <atomic>

namespace VoObjects::Hopline {

namespace {

Services& defaultServices() {
    static Services instance;
    return instance;
}

std::atomic<Services*> plugged{nullptr};

} // namespace

Services::~Services() = default;

bool Services::hasDirectory() {
    return false;
}

int32_t Services::targetCount() {
    return 0;
}

SoString Services::targetSpecifier(int32_t) {
    return SoString();
}

SoString Services::targetPath(const SoString&) {
    return SoString();
}

// The group version is cleared too, so the caller never keeps what it held before the call.
SoString Services::groupOf(const SoString&, SoString* groupVersion) {
    if (groupVersion != nullptr) {
        groupVersion->assign("", 0);
    }
    return SoString();
}

SoString Services::resolveInGroup(const SoString&, const SoString&, const SoString&) {
    return SoString();
}

int32_t Services::processId(const SoString&) {
    return 0;
}

bool Services::messageAuthentication(const SoString&) {
    return true;
}

bool Services::messageDigest(const SoString&) {
    return true;
}

bool Services::hasContext() {
    return false;
}

SoString Services::ownSpecifier() {
    return SoString();
}

int32_t Services::nextSerial() {
    return 0;
}

bool Services::isSetupRunning() {
    return false;
}

SoString Services::sendCommand(const SoString&, const char*, int64_t, const SoString*) {
    return SoString();
}

// Each question is asked in turn through sendCommand, so overriding sendCommand alone also changes
// this. An empty body is passed as null.
void Services::askTogether(std::vector<CommandQuestion>& questions) {
    for (CommandQuestion& question : questions) {
        question.answer =
            sendCommand(question.target, question.command.data(), question.timeoutSeconds,
                        question.body.isEmpty() ? nullptr : &question.body);
    }
}

SoString Services::localInfo(const SoString&) {
    return SoString();
}

bool Services::isProcessAlive(int32_t) {
    return false;
}

bool Services::hasSharedStream() {
    return false;
}

bool Services::isNameFree(const SoString&) {
    return true;
}

bool Services::sendThroughSharedStream(const SoString&, const SoString&) {
    return false;
}

bool Services::probe(const SoString& caller, int32_t, const SoString& target, const char*) {
    // Without a shared stream only the caller itself can be reached.
    return target == caller;
}

bool Services::sendThroughMainEndpoint(Message&) {
    return false;
}

void Services::forwardCopy(const Message&, const char*, const SoString&, const char*) {}

Services& services() {
    Services* current = plugged.load(std::memory_order_acquire);
    return current != nullptr ? *current : defaultServices();
}

// The object is not owned here and must outlive every reference services() hands out. The release
// store pairs with the acquire load, so other threads see the object fully built.
void plugServices(Services* replacement) {
    plugged.store(replacement, std::memory_order_release);
}

} // namespace VoObjects::Hopline

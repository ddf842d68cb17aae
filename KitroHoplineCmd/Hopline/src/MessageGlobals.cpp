#include "Hopline/MessageGlobals.h"

#include "VoObjects/HoplineServices.h"

#include <memory>
#include <mutex>

namespace VoObjects::HoplineData {

namespace {

std::mutex instanceMutex;
MessageGlobals* current = nullptr;

} // namespace

MessageGlobals::MessageGlobals() {
    Hopline::Services& directory = Hopline::services();
    if (directory.hasDirectory()) {
        const SoString own = directory.targetSpecifier(-1);
        messageAuthentication_ = directory.messageAuthentication(own);
        messageDigest_ = directory.messageDigest(own);
    }
}

MessageGlobals& MessageGlobals::instance() {
    {
        std::lock_guard<std::mutex> guard(instanceMutex);
        if (current != nullptr) {
            return *current;
        }
    }
    // Made without the lock: reading the settings takes the directory's lock, and a thread that
    // holds that one may be asking for the globals. Of two made at once, the first one stays.
    std::unique_ptr<MessageGlobals> made(new MessageGlobals);
    std::lock_guard<std::mutex> guard(instanceMutex);
    if (current == nullptr) {
        current = made.release();
    }
    return *current;
}

void MessageGlobals::release() {
    std::lock_guard<std::mutex> guard(instanceMutex);
    delete current;
    current = nullptr;
}

bool MessageGlobals::authentication() {
    const MessageGlobals& globals = instance();
    ObjectLock guard(globals);
    return globals.messageAuthentication_;
}

bool MessageGlobals::digest() {
    const MessageGlobals& globals = instance();
    ObjectLock guard(globals);
    return globals.messageDigest_;
}

} // namespace VoObjects::HoplineData

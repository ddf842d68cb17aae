#include "Hopline/MessageGlobals.h"

#include "VoObjects/HoplineServices.h"

#include <mutex>

namespace VoObjects::HoplineData {

namespace {

std::mutex instanceMutex;
std::shared_ptr<const MessageGlobals> current;

} // namespace

MessageGlobals::MessageGlobals() {
    Hopline::Services& directory = Hopline::services();
    if (directory.hasDirectory()) {
        const SoString own = directory.targetSpecifier(-1);
        messageAuthentication_ = directory.messageAuthentication(own);
        messageDigest_ = directory.messageDigest(own);
    }
}

std::shared_ptr<const MessageGlobals> MessageGlobals::instance() {
    {
        std::lock_guard<std::mutex> guard(instanceMutex);
        if (current != nullptr) {
            return current;
        }
    }
    // Made without the lock: reading the settings takes the directory's lock, and a thread that
    // holds that one may be asking for the globals. Of two made at once, the first one stays.
    std::shared_ptr<const MessageGlobals> made(new MessageGlobals);
    std::lock_guard<std::mutex> guard(instanceMutex);
    if (current == nullptr) {
        current = std::move(made);
    }
    return current;
}

void MessageGlobals::release() {
    std::shared_ptr<const MessageGlobals> released;
    {
        std::lock_guard<std::mutex> guard(instanceMutex);
        released.swap(current);
    }
    // Freed here, outside the lock, unless a reader still holds its share.
}

bool MessageGlobals::authentication() {
    const std::shared_ptr<const MessageGlobals> globals = instance();
    ObjectLock guard(*globals);
    return globals->messageAuthentication_;
}

bool MessageGlobals::digest() {
    const std::shared_ptr<const MessageGlobals> globals = instance();
    ObjectLock guard(*globals);
    return globals->messageDigest_;
}

} // namespace VoObjects::HoplineData

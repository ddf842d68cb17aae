/*
 * Sends a one-off message of type word from caller to target through the shared stream. It answers
 * true at once when target is caller, and false when there is no shared stream or no one holds the
 * target name.
 */
#include "Hopline/MessagingServices.h"

#include "Hopline/Message.h"

#include <cstdlib>

namespace VoObjects::Hopline {

namespace {

constexpr int kMoreSenderNames = 10;
constexpr int kInstanceRange = 32768;

SoString senderName(const SoString& caller, const char* instance, const char* word) {
    SoString name(caller);
    if (instance != nullptr) {
        name.append('_');
        name.append(instance);
    }
    name.append('#');
    name.append(word);
    return name;
}

} // namespace

bool MessagingServices::probe(const SoString& caller, int32_t serial, const SoString& target,
                              const char* word) {
    if (target == caller) {
        return true;
    }
    if (!hasSharedStream() || isNameFree(target)) {
        return false;
    }
    Message message;
    message.target = target;
    message.type.assign(word);
    message.serial = serial;
    message.sender = senderName(caller, nullptr, word);
    // The sender is caller#word, such as "me#ping"; while that name is taken, up to ten more tries
    // add a random instance number below 32768, as in "me_1234#ping". After the tenth try the last
    // name is used as it stands.
    for (int attempt = 0; attempt < kMoreSenderNames && !isNameFree(message.sender); ++attempt) {
        SoString instance;
        instance.appendUnsigned(static_cast<uint32_t>(std::rand() % kInstanceRange));
        message.sender = senderName(caller, instance.data(), word);
    }
    SoString text;
    return message.toText(text) && sendThroughSharedStream(target, text);
}

} // namespace VoObjects::Hopline

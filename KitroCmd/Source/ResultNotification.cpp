/*
 * Builds a small JSON result and posts it as one message through the desktop messaging library's
 * dispatcher. The dispatcher is fetched when the first result is sent and released when statics
 * are destroyed at exit; when none was obtained, sending does nothing. The payload is assembled by
 * hand: ReturnCode as a bare number, then four escaped string members, each prefixed with a comma.
 */
#include "ResultNotification.h"

#include <OstrelMessage5/OstrelMessage5.h>

#include <cstdio>

namespace {

constexpr const char* kMessageName = "com.orvex.kitro.KitroToBelvane";

// The process's dispatcher, fetched on first use and released at process exit.
class OstrelDispatcherHolder {
public:
    static OstrelDispatcherHolder& instance() {
        static OstrelDispatcherHolder holder;
        return holder;
    }
    ~OstrelDispatcherHolder() {
        if (dispatcher_ != nullptr) {
            IOstrelMessageDispatcher::ReleaseInstance();
            dispatcher_ = nullptr;
        }
    }
    IOstrelMessageDispatcher* dispatcher() const { return dispatcher_; }

private:
    // When GetInstance gives no dispatcher, the pointer stays null and the destructor skips the
    // release.
    OstrelDispatcherHolder() { IOstrelMessageDispatcher::GetInstance(&dispatcher_); }

    IOstrelMessageDispatcher* dispatcher_ = nullptr;
};

const std::string& messageType() {
    // Built once, from the library's type prefix followed by the message name.
    static const std::string type =
        std::string(orvex::ostrel::api5::SuiteMessage::TYPE_PREFIX) + kMessageName;
    return type;
}

// A JSON string: the quotation mark, the reverse solidus and control characters escaped, every
// other byte as it is.
void appendJsonString(std::string& json, const std::string& text) {
    json += '"';
    // Taking each byte as unsigned char keeps bytes of 0x80 and above from going negative, so they
    // fail the control-character test and are copied unchanged, which leaves multi-byte UTF-8
    // intact.
    for (unsigned char character : text) {
        switch (character) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\b':
            json += "\\b";
            break;
        case '\f':
            json += "\\f";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (character < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", character);
                json += escape;
            } else {
                json += static_cast<char>(character);
            }
        }
    }
    json += '"';
}

void appendMember(std::string& json, const char* name, const std::string& value) {
    json += ",\"";
    json += name;
    json += "\":";
    appendJsonString(json, value);
}

} // namespace

std::string resultPayload(int32_t returnCode, const std::string& returnMessage,
                          const std::string& operation, const std::string& bundleId,
                          const std::string& version) {
    // ReturnCode is unquoted, so a result of -1 starts the object as
    // {"ReturnCode":-1,"ReturnMsg":...
    std::string json = "{\"ReturnCode\":" + std::to_string(returnCode);
    appendMember(json, "ReturnMsg", returnMessage);
    appendMember(json, "Operation", operation);
    appendMember(json, "BundleId", bundleId);
    appendMember(json, "Version", version);
    json += '}';
    return json;
}

void sendResultMessage(int32_t returnCode, const std::string& returnMessage,
                       const std::string& operation, const std::string& bundleId,
                       const std::string& version) {
    IOstrelMessageDispatcher* dispatcher = OstrelDispatcherHolder::instance().dispatcher();
    if (dispatcher == nullptr) {
        return;
    }
    orvex::ostrel::api5::SuiteMessage message(messageType().c_str());
    const std::string payload =
        resultPayload(returnCode, returnMessage, operation, bundleId, version);
    message.SetPayload(payload.c_str());
    dispatcher->Send(&message);
}

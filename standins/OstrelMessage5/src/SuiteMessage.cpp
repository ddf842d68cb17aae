/*
 * Implements the suite message as two owned strings behind a pointer. A null type or payload is
 * stored as empty. Each returned C string stays valid until the next SetPayload or the message's
 * destruction.
 */
#include "OstrelMessage5/OstrelMessage5.h"

#include <string>

namespace orvex::ostrel::api5 {

struct SuiteMessage::Data {
    std::string type;
    std::string payload;
};

const char* const SuiteMessage::TYPE_PREFIX = "com.orvex.ostrel.api5.suite:";

SuiteMessage::SuiteMessage(const char* type) : data_(new Data{type ? type : "", ""}) {}

SuiteMessage::~SuiteMessage() {
    delete data_;
}

void SuiteMessage::SetPayload(const char* payload) {
    data_->payload = payload ? payload : "";
}

const char* SuiteMessage::GetType() const {
    return data_->type.c_str();
}

const char* SuiteMessage::GetPayload() const {
    return data_->payload.c_str();
}

} // namespace orvex::ostrel::api5

#include "nkfoundation/base/Exceptions.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/util/BackTrace.h"
#include "nkfoundation/util/Log.h"
#include "nkfoundation/util/LogEscape.h"

#include <string>
#include <utility>

namespace nkfoundation::base {
namespace {

data::INKString* CopyOf(const data::INKString* message) {
    return message == nullptr ? nullptr : message->CopyOwned();
}

} // namespace

NKException::NKException(const data::INKString* message)
    : message_(CopyOf(message)), trace_(util::CaptureBackTrace().Detach()) {}

NKException::NKException(const NKException& other)
    : message_(CopyOf(other.message_)), trace_(Retain(other.trace_)) {}

NKException& NKException::operator=(const NKException& other) {
    if (this != &other) {
        NKException copy(other);
        std::swap(message_, copy.message_);
        std::swap(trace_, copy.trace_);
    }
    return *this;
}

NKException::~NKException() {
    Release(message_);
    Release(trace_);
}

data::INKString* NKException::Message() const {
    return message_;
}

util::BackTrace* NKException::Trace() const {
    return trace_;
}

void NKException::Log(int level) const {
    // The message may carry outside text (a client's bad request, a peer's handshake), so its
    // control characters are escaped and it stays on its line; the trace's lines are our own.
    std::string message;
    try {
        message = message_ != nullptr ? util::EscapeControlCharacters(message_->UTF8String()) : "";
    } catch (...) {
        // Logging never raises: a message that cannot be converted is left out.
    }
    if (trace_ != nullptr) {
        util::LogAtLevel(level, "%&: %s\nTrace: %@", *this, message.c_str(), trace_);
    } else {
        util::LogAtLevel(level, "%&: %s", *this, message.c_str());
    }
}

NKOutOfMemory::NKOutOfMemory() : NKException(data::MakeLiteral("Out of memory")) {}

NKNullPtr::NKNullPtr() : NKException(data::MakeLiteral("")) {}

} // namespace nkfoundation::base

namespace nkfoundation::system {

NKSysError::NKSysError(const data::INKString* message, const char* category, int32_t code)
    : NKException(message), category_(category), code_(code) {}

} // namespace nkfoundation::system

namespace nkfoundation::io {

NKEndOfFile::NKEndOfFile() : NKException(data::MakeLiteral("<End Of File>")) {}

} // namespace nkfoundation::io

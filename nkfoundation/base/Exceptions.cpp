#include "nkfoundation/base/Exceptions.h"

#include "nkfoundation/data/Strings.h"
#include "nkfoundation/io/IOExceptions.h"
#include "nkfoundation/util/BackTrace.h"
#include "nkfoundation/util/Log.h"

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
    if (trace_ != nullptr) {
        util::LogAtLevel(level, "%&: %@\nTrace: %@", *this, message_, trace_);
    } else {
        util::LogAtLevel(level, "%&: %@", *this, message_);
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

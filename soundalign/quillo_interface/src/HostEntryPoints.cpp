// The host entry points of the three-library form: the announced function list, the interface
// version, termination and the release of reply texts.
#include "ReplyText.h"

#include "quillo_interface/QuilloAbi.h"

namespace {

constexpr const char* kRequestFunctionList =
    "GetMediaInfo,InitializeSoundalign,SynchronizeVideosAsync,PollForSynchronizeVideosResult,"
    "PollForSynchronizeVideosProgress,PollForGetMediaInfoResult";
constexpr long kInterfaceVersion = 5;

} // namespace

extern "C" const char* QLInitialize(void) {
    return kRequestFunctionList;
}

extern "C" void QLTerminate(void) {}

extern "C" long QLGetVersion(void) {
    return kInterfaceVersion;
}

extern "C" void QLFreeMem(void* text) {
    ReleaseReplyText(text);
}

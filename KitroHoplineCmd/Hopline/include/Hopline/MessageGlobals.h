// The process-wide message security switches: whether incoming digests are checked and whether
// outgoing messages are signed.
#pragma once

#include "VoObjects/SoLock.h"

#include <memory>

namespace VoObjects::HoplineData {

// Created on first use (and at library start), let go of at library end. Both switches start on;
// when the process has an application directory they take the values its entry for the own
// application gives (on when the entry or the value is missing).
class MessageGlobals : public SoLockable {
public:
    // The current globals, made on first use. The caller shares their ownership: a release by
    // another thread meanwhile never frees them under the caller.
    static std::shared_ptr<const MessageGlobals> instance();
    // Lets go of the instance; it is freed once its last user is done, and the next use makes a
    // new one.
    static void release();

    // MessageAuthentication: check the digest of incoming messages.
    static bool authentication();
    // MessageDigest: put a digest line before outgoing messages.
    static bool digest();

private:
    MessageGlobals();

    bool messageAuthentication_ = true;
    bool messageDigest_ = true;
};

} // namespace VoObjects::HoplineData

// The process-wide message security switches: whether incoming digests are checked and whether
// outgoing messages are signed.
#pragma once

#include "VoObjects/SoLock.h"

namespace VoObjects::HoplineData {

// Created on first use (and at library start), deleted at library end. Both switches start on;
// when the process has an application directory they take the values its entry for the own
// application gives (on when the entry or the value is missing).
class MessageGlobals : public SoLockable {
public:
    static MessageGlobals& instance();
    // Deletes the instance; the next use creates a new one.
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

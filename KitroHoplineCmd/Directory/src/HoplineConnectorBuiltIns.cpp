// Known targets that run without being installed.
#include "Directory/HoplineConnector.h"

#include "BuiltInTargets.h"

#include "VoObjects/HoplineSystem.h"
#include "VoObjects/Specifier.h"

namespace VoObjects::Hopline {

// Holds the directory's lock for the whole pass, and returns true when at least one built-in
// target was added.
bool HoplineConnector::addRunningBuiltIns() {
    ObjectLock hold(*this);
    const SoString locale = userLocale();
    bool found = false;
    for (const char* known : kBuiltInTargets) {
        Specifier target(known, false);
        // The known specifier is moved to the user's locale before the look-up and the running
        // test, so both concern the localized target.
        if (target.locale() != locale) {
            target.setLocale(locale.data());
        }
        // Only targets with no installed path are added, so a target the directory already lists
        // is not added a second time.
        if (targetPath(target.data()).isEmpty() && target.isRunning()) {
            addTarget(target.data(), "(running)", 0, 0, true);
            found = true;
        }
    }
    return found;
}

} // namespace VoObjects::Hopline

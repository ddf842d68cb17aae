// Starting targets and raising their windows.
#include "Directory/HoplineConnector.h"

#include "WebTargets.h"

#include "Launch/DeveloperOverride.h"
#include "Launch/ProcessStart.h"
#include "Launch/WindowActivation.h"

#include "VoObjects/Specifier.h"

#include <cstring>

namespace VoObjects::Hopline {

bool HoplineConnector::launchTarget(const char* specifier, const SoString& parameters, bool,
                                    void*) {
    // The show flag has no meaning here: targets have no windows to show or keep minimised.
    ObjectLock hold(*this);
    HLConnectorAppInfoList* list = appList();
    HLConnectorAppInfo target;
    if (list == nullptr || specifier == nullptr || !list->copyOut(specifier, target) ||
        target.Path.isEmpty()) {
        return false;
    }
    // A web address is opened only on the maker's own domain, wherever the record got it from.
    const bool webTarget =
        std::strncmp(target.Path.data(), kWebTargetScheme, std::strlen(kWebTargetScheme)) == 0;
    if (webTarget && acceptUrl(target.Path, webDomainSuffix()).isEmpty()) {
        return false;
    }
    const std::string executable = applyDeveloperOverride(target.Path.data());
    const std::string parameterText = parameters.data();
    int32_t pid = 0;
    const bool started =
        startProcess(executable, parameters.isEmpty() ? nullptr : &parameterText, pid);

    // The process id is recorded whether or not the start succeeded. A launched instance that
    // the directory does not list yet becomes a target of its own until the next clear.
    const Specifier launched(specifier, false);
    if (launched.instance().isEmpty()) {
        list->setProcessId(specifier, pid);
    } else {
        HLConnectorAppInfoList::Guard holdList(*list);
        const HLConnectorAppInfo* hit = list->find(launched.data());
        if (hit != nullptr && hit->Specifier == launched) {
            list->setProcessId(launched.data(), pid);
        } else {
            auto* instance = new HLConnectorAppInfo(target);
            instance->Specifier = launched;
            instance->pid = pid;
            list->addIfAbsent(instance);
        }
    }
    return started;
}

void HoplineConnector::activateTarget(const char* specifier) {
    ObjectLock hold(*this);
    const HLConnectorAppInfoList* list = appList();
    const Specifier target(specifier, true);
    HLConnectorAppInfo record;
    if (list != nullptr && !target.isEmpty() && list->copyOut(target.data(), record)) {
        activateWindow(record.WindowClassName.data());
    }
}

} // namespace VoObjects::Hopline

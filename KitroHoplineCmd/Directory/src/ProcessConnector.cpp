/*
 * Keeps the directory connector of the process: ensureConnector creates it when none is stored,
 * theConnector reads it from any thread, and releaseConnector deletes it. createConnector builds
 * the database directory for a null, empty, "default" or "PCD" type name. It gives null for any
 * other name, and also when the database fails to load.
 */
#include "Directory/ProcessConnector.h"

#include "Directory/PCDConnector.h"

#include <atomic>
#include <cstring>

namespace VoObjects::Hopline {

namespace {

constexpr bool kMaster = true;
constexpr int32_t kCollectionType = 1;

// Set and reset by the library's start and end; read from every messaging thread.
std::atomic<HoplineConnector*> processConnector{nullptr};

bool namesDatabaseDirectory(const char* typeName) {
    return typeName == nullptr || *typeName == '\0' || std::strcmp(typeName, "default") == 0 ||
           std::strcmp(typeName, "PCD") == 0;
}

} // namespace

HoplineConnector* createConnector(const char* ownSpecifier, const char* typeName) {
    if (!namesDatabaseDirectory(typeName)) {
        return nullptr;
    }
    auto* directory = new PCDConnector(ownSpecifier, kMaster, kCollectionType);
    if (!directory->isLoaded()) {
        delete directory;
        return nullptr;
    }
    return directory;
}

bool ensureConnector(const char* ownSpecifier) {
    if (processConnector.load() == nullptr) {
        processConnector.store(createConnector(ownSpecifier, "default"));
    }
    return true;
}

bool releaseConnector() {
    // exchange takes the pointer and clears it in one step, so a second release deletes null.
    delete processConnector.exchange(nullptr);
    return true;
}

HoplineConnector* theConnector() {
    return processConnector.load();
}

} // namespace VoObjects::Hopline

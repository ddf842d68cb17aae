/*
 * Swaps the linked library's database functions for ones that fail in one chosen way, so directory
 * tests can see failures a real store will not produce. The constructor stores the fault and key
 * in file-level variables, which the plain function pointers read when called. bind first takes
 * the library's own bindings and then replaces the value reader, plus the key lister for
 * KeysRefused.
 */
#include "FaultyDatabase.h"

#include <cstring>
#include <stdexcept>

namespace directory_test {

namespace {

Fault activeFault;
std::string faultyKey;

int getDataWithFault(void* session, int domainType, const char* subdomain, const char* key,
                     const char** value) {
    // Reads of any other key go unchanged to the real reader.
    if (faultyKey == key) {
        if (activeFault == Fault::ValueThrows) {
            throw std::runtime_error("injected read failure");
        }
        if (activeFault == Fault::ValueUnreadable) {
            *value = nullptr;
            return ORVEX_MELQ_ERROR_STORE;
        }
    }
    return pcdGetDomainData(session, domainType, subdomain, key, value);
}

int refuseKeys(void*, int, const char*, const char*** keys) {
    *keys = nullptr;
    return ORVEX_MELQ_ERROR_STORE;
}

} // namespace

FaultyDatabase::FaultyDatabase(Fault fault, std::string key) {
    activeFault = fault;
    faultyKey = std::move(key);
}

FaultyDatabase::~FaultyDatabase() {
    faultyKey.clear();
}

bool FaultyDatabase::bind(VoObjects::Hopline::DatabaseFunctions& functions, void*& module) const {
    LinkedDatabaseLibrary::bind(functions, module);
    functions.pdbGetAppLaunchPath = &pdbGetAppLaunchPath;
    functions.pcdGetDomainData = &getDataWithFault;
    // The key lister is replaced only for KeysRefused, so the value faults still list keys from
    // the real store.
    if (activeFault == Fault::KeysRefused) {
        functions.pcdGetDomainDataKeys = &refuseKeys;
    }
    return true;
}

} // namespace directory_test

/*
 * Resolves the store's path: a non-empty environment variable wins, otherwise the built-in default
 * path is used.
 */
#include "orvex_melq_store/StorePath.h"

#include "orvex_melq.h"

#include <cstdlib>

namespace orvex_melq {

const char* defaultStorePath() {
    return ORVEX_MELQ_DEFAULT_STORE;
}

std::string storePath() {
    const char* fromEnvironment = std::getenv(ORVEX_MELQ_STORE_ENV);
    return fromEnvironment && *fromEnvironment ? fromEnvironment : defaultStorePath();
}

} // namespace orvex_melq

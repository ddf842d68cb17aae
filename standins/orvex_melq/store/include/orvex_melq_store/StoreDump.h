// Writes a whole store as fixture records (FixtureFormat.h), in an order that imports back
// into an equal store: same entries, same first-stored order.
#pragma once

#include "orvex_melq_store/StoreReader.h"

#include <ostream>

namespace orvex_melq {

// Reads one consistent snapshot; throws FixtureError when a stored text cannot be written in
// the format (a store written by other means), StoreError when the store fails.
void dumpStore(StoreReader& store, std::ostream& out);

} // namespace orvex_melq

// Layout of the store file: making it, recognising it, and its modification time.
#pragma once

#include "orvex_melq_store/Database.h"

#include <cstdint>

namespace orvex_melq::schema {

// Makes the tables of an empty file (a store already laid out is left as it is) and switches
// it to write-ahead logging, so that readers go on while a writer writes.
void create(Database& db);

// Throws StoreError with missingStore set unless the file is a store of this layout.
void check(Database& db);

// The store's modification time; never 0 once the store exists.
uint32_t modificationTime(Database& db);

// Raises the modification time past its last value and the clock; called inside every write
// transaction that changed something.
void touch(Database& db);

} // namespace orvex_melq::schema

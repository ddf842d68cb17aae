// Helpers shared by the foundation library's tests.
#pragma once

#include "nkfoundation/base/AutoReleasePool.h"
#include "nkfoundation/base/INKType.h"
#include "nkfoundation/data/INKString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nkfoundation::testing {

// An object that records its destruction in a shared log.
class Tracked : public INKType {
public:
    Tracked(int id, std::vector<int>* log) : id_(id), log_(log) {}
    ~Tracked() override { log_->push_back(id_); }

private:
    int id_;
    std::vector<int>* log_;
};

// Each test runs inside a pool of its own.
class PoolTest : public ::testing::Test {
private:
    base::AutoReleaseScope scope_;
};

// The units of a string as 8-bit text (each unit narrowed; tests use units below 256) or
// as UTF-16 text.
std::string Narrow(const data::INKString* string);
std::u16string Units(const data::INKString* string);

} // namespace nkfoundation::testing

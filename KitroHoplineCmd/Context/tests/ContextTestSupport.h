// Helpers for tests of the messaging library: set-up runs once per process, so each scenario
// runs in a forked child with its own user folders and installed-products store.
#pragma once

#include "TransportTestSupport.h"

#include "orvex_melq_fixture/TemporaryStore.h"

#include <functional>
#include <memory>

namespace contexttest {

// Private user folders (HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR) and a store holding the sample
// fixture.
class LibraryTest : public transporttest::PrivateUserTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `scenario` in a forked child; the child's failed expectations fail the test.
    void inChild(const std::function<void()>& scenario);

    std::unique_ptr<orvex_melq::fixture::TemporaryStore> store_;
};

// Waits until the current context's pump thread has opened its command endpoint; true then.
bool waitForPumpThread();

} // namespace contexttest

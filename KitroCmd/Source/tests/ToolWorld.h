// Runs the whole KitroCmd flow in a forked child inside a private world (its own HOME, TMPDIR,
// XDG folders, extension stores, inbox, accounts and settings files), with chosen core-library
// calls replaced, and hands back what it printed, its exit code and the notifications it sent.
#pragma once

#include "KitroCoreCalls.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kitrocmd_unit {

struct ToolRun {
    int exitCode = -1; // -1 when the child died of a signal
    std::string out;
    std::string err;
};

// Changes the child's core-library calls before the tool runs.
using CoreInjection = std::function<void(KitroCoreCalls&)>;

// The status every injected failure gives.
constexpr int32_t kInjectedStatus = -777;
// The text the injected KitroGetMessage gives for every status.
constexpr const char* kInjectedMessage = "injected failure";

// An injection that makes one call give kInjectedStatus whatever it is asked.
template <class... Arguments>
CoreInjection failing(std::function<int32_t(Arguments...)> KitroCoreCalls::*call) {
    return [call](KitroCoreCalls& calls) {
        calls.*call = [](Arguments...) { return kInjectedStatus; };
    };
}

using vell_test::linesOf;
using vell_test::readFile;
using vell_test::writeFile;

class ToolWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the tool with `arguments` (program name not included). KitroGetMessage always gives
    // kInjectedMessage, so notification payloads are predictable.
    ToolRun run(const std::vector<std::string>& arguments,
                const CoreInjection& injection = {}) const;

    // Writes a package of the product "Kitro ZQ" version 7.0; gives its path.
    std::string package(const std::string& fileName, const std::string& name,
                        const std::string& version) const;

    // Payloads of the notifications sent so far; clearInbox forgets them.
    std::vector<std::string> payloads() const;
    void clearInbox() const;

    std::string toolLog() const;

    std::string root_;
};

} // namespace kitrocmd_unit

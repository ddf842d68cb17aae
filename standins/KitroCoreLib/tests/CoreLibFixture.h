// A private library set-up per test: its own stores, feed and log under a temporary folder,
// KitroInit before the test and KitroTerminate after it.
#pragma once

#include "KitroCoreLib/KitroCoreLib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class CoreLibTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a package into the test's package folder and gives its path.
    std::string packageFile(const std::string& fileName, const std::string& manifest);
    // A package named after the extension ("<name>-<version>.qpak") of no product.
    std::string package(const std::string& name, const std::string& version);

    void* installPart() { return context_ + KITRO_CONTEXT_INSTALL_OFFSET; }
    void* enablePart() { return context_ + KITRO_CONTEXT_ENABLE_OFFSET; }
    void* disablePart() { return context_ + KITRO_CONTEXT_DISABLE_OFFSET; }
    void* removePart() { return context_ + KITRO_CONTEXT_REMOVE_OFFSET; }

    // Installs for the current user and gives the handle; fails the test on error.
    int32_t install(const std::string& packagePath);
    int32_t handleOf(const std::string& name);
    // Reads the name or version the way the tool does: a size query, then a fill.
    std::string nameOf(int32_t handle);
    std::string versionOf(int32_t handle);
    int32_t stateOf(int32_t handle);

    std::filesystem::path root_;
    std::filesystem::path userStore_;
    std::filesystem::path allUsersStore_;
    std::filesystem::path feed_;
    std::filesystem::path log_;
    unsigned char context_[KITRO_CONTEXT_SIZE] = {};
};

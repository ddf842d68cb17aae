// Runs a program for a test, without a shell, and collects what it wrote to standard output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1; // -1 when the program could not be started or did not exit
    std::string output;
};

// Runs `program` (a path, or a name looked up in PATH) with `arguments`, its standard input read
// from `input`, and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& input = "/dev/null");

// The path of a program of this build's output folder (KITRO_BIN_DIR), empty when unknown.
std::string builtProgram(const std::string& name);

// Runs a built program of the test's output folder and collects what it printed and its exit
// code.
#pragma once

#include <string>
#include <vector>

namespace orvex_melq::test {

struct ProgramResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Path of a program beside the tests, in $KITRO_BIN_DIR.
std::string builtProgram(const std::string& name);

// Runs the program with the arguments (no shell), feeding `input` on its standard input.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = "");

} // namespace orvex_melq::test

// The command-line tool's work: the product list of every target with its path and locale, the
// running check of one target, and the whole program run.
#pragma once

#include <ostream>
#include <string>

namespace VoObjects::HoplineCmd {

// The specifier the tool starts the messaging library under.
inline constexpr const char* kOwnSpecifier = "kitro-7.0";
// How long the running check waits for the target's answer.
inline constexpr int kRunningCheckSeconds = 2;

// Writes "<products>", one element per target of the directory, and "</products>", each on a
// line of its own.
void printProductList(std::ostream& out);
// Asks `target` for an echo and writes one element with its answer or the reason for none.
void printRunningCheck(std::ostream& out, const std::string& target);
// The user's locale as language "_" country in the case the system gives them; "en_US" when
// either cannot be read.
std::string systemLocale();

// The program: starts the library (exit code 1 when that fails), then with exactly the two
// arguments "check_running" and a target runs the running check, with any other two arguments
// does nothing, and otherwise prints the product list. Ends the library; exit code 0.
int runHoplineCmd(int argc, const char* const* argv, std::ostream& out);

} // namespace VoObjects::HoplineCmd

// The usage text of KitroCmd, printed for /help and when no argument is given.
#pragma once

#include <ostream>

void printUsage(std::ostream& out);

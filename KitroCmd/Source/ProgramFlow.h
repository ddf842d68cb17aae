// The whole run of KitroCmd, from the process's arguments to its exit code.
#pragma once

// Builds the application, processes the options (each command runs as its option is met),
// prints the error-details line when asked, and gives the exit code. Option errors go to
// standard error and keep the exit code of the commands run so far, 255 when that is 0;
// standard output that could not be written is said on standard error and makes an exit code
// of 0 into 255; any other failure is written to standard error and exits non-zero. Never
// throws.
int runKitroCmd(int argc, char** argv);

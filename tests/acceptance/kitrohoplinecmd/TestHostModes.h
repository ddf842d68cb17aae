// The test host's modes that live in files of their own (TestHost.cpp tells them all).
#pragma once

// --threads <own specifier> <run seconds> <pause ms> (<target> <seconds> <command>)...:
// asks in threads (AskingThreads.cpp).
int askInThreads(int argc, char** argv);

// --silent <own specifier> <count>: holds target names and never reads them (SilentTargets.cpp).
int holdSilentTargets(int argc, char** argv);

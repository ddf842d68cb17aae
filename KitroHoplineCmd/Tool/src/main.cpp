// KitroHoplineCmd: lists the installed target applications as XML, or checks whether one runs.
#include "Tool/HoplineCmd.h"

#include <iostream>

int main(int argc, char** argv) {
    return VoObjects::HoplineCmd::runHoplineCmd(argc, argv, std::cout);
}

// KitroCmd: installs, removes, enables, disables, lists and updates extensions through the core
// library, and starts the product's own desktop application.
#include "ProgramFlow.h"

int main(int argc, char** argv) {
    return runKitroCmd(argc, argv);
}

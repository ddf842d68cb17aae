// Linked into fuzz targets whose code under test writes the process id into its texts (a
// message's sender id, a notification's record): the number of its digits changes how far those texts grow, and with it the
// coverage that one input reaches from one run to the next. Every run answers the same id.
#include <sys/types.h>
#include <unistd.h>

extern "C" pid_t getpid() noexcept {
    return 54321;
}

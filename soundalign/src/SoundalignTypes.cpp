// The shared types are header-only; this unit checks that the header stands on its own.
#include "soundalign/SoundalignTypes.h"

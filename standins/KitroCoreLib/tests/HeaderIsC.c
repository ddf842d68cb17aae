/* The library's header must stay usable from C. */
#include "KitroCoreLib/KitroCoreLib.h"

_Static_assert(sizeof(KitroExtensionMetadata) == 8892, "metadata record size");
_Static_assert(sizeof(KitroUpdateInfo) == 6472, "update record size");

int kitroCoreHeaderIsC(void) {
    return KITRO_CONTEXT_SIZE;
}

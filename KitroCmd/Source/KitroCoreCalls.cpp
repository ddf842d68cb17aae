/*
 * One table per process, built on first use; replacements last until exit.
 */
#include "KitroCoreCalls.h"

KitroCoreCalls& kitroCore() {
    static KitroCoreCalls calls;
    return calls;
}

/*
 * Forwards the core's calls to the installed hooks; the pointer is never null, since null selects
 * the counting default.
 */
#include "platform/shellhooks.h"

namespace {
CountingShellHooks defaultHooks;
ShellHooks* current = &defaultHooks;
}

ShellHooks* setShellHooks(ShellHooks* hooks)
{
    ShellHooks* old = current;
    current = hooks ? hooks : &defaultHooks;
    return old;
}

void slapdash() { current->slapdash(); }
void invalidateMain() { current->invalidate(); }
void halt() { current->halt(); }
bool generationWait() { return current->generationWait(); }

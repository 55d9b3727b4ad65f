#include "platform/owncodecpu.h"

namespace {
OwnCodeCpu* current = nullptr;
}

OwnCodeCpu* setOwnCodeCpu(OwnCodeCpu* cpu)
{
    OwnCodeCpu* old = current;
    current = cpu;
    return old;
}

OwnCodeCpu* ownCodeCpu() { return current; }

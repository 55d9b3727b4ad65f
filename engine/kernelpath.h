// Internal to the kernels: the selected instruction-set path, read once per generation.
#pragma once

#include "engine/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#define KINETA_X86 1
#endif

KernelPath currentKernelPath();

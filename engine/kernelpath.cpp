#include "engine/kernelpath.h"

namespace {

KernelPath best()
{
#ifdef KINETA_X86
    __builtin_cpu_init();  // this runs from a static initialiser, maybe before libgcc's
    if (__builtin_cpu_supports("avx2"))
        return KernelPath::Avx2;
#endif
#ifdef __SSE2__
    return KernelPath::Sse2;
#else
    return KernelPath::Scalar;
#endif
}

KernelPath selected = best();

}  // namespace

bool kernelPathAvailable(KernelPath path)
{
    switch (path) {
    // The same answer as the next case only in builds where SSE2 is there.
    case KernelPath::Scalar:  // NOLINT(bugprone-branch-clone)
        return true;
    case KernelPath::Sse2:
#ifdef __SSE2__
        return true;
#else
        return false;
#endif
    case KernelPath::Avx2:
#ifdef KINETA_X86
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

bool setKernelPath(KernelPath path)
{
    // Refusing here keeps selected runnable: AVX2 code on a processor without it would stop at an
    // illegal instruction.
    if (!kernelPathAvailable(path))
        return false;
    selected = path;
    return true;
}

KernelPath kernelPath() { return selected; }
KernelPath currentKernelPath() { return selected; }

const char* kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::Scalar: return "scalar";
    case KernelPath::Sse2: return "sse2";
    case KernelPath::Avx2: return "avx2";
    }
    return "?";
}

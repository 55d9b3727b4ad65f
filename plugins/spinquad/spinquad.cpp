// spinquad: the sample evaluator. Every generation it cuts the world into 8 x 5 blocks of
// 40 x 40 cells and turns the four 20 x 20 quarters of each block one step clockwise,
// ignoring the table. Its state is a 256-byte context whose address is the context value:
// word 0 counts evalUpdate calls, word 1 evalConfig calls, the rest stays zero.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "kineta_evaluator.h"
#include "spinquad_message.h"

namespace {

constexpr int ROW = 322;
constexpr int QUARTER = 20;
constexpr int BLOCK = 2 * QUARTER;
constexpr size_t CONTEXT_SIZE = 256;

// The context value is 32 bits wide, so the block must lie below 4 GiB.
void* allocateLowContext()
{
#if defined(MAP_32BIT)
    void* p = mmap(nullptr, CONTEXT_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
#else
    void* p = mmap(reinterpret_cast<void*>(uintptr_t(0x10000000)), CONTEXT_SIZE, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    if (p == MAP_FAILED)
        return nullptr;
    if (uintptr_t(p) > UINT32_MAX) {
        munmap(p, CONTEXT_SIZE);
        return nullptr;
    }
    return p;  // anonymous pages come zero-filled
}

int32_t* counts(uint32_t context) { return reinterpret_cast<int32_t*>(uintptr_t(context)); }

}  // namespace

extern "C" {

KINETA_EVALUATOR_EXPORT uint32_t EVALINIT(kinetaWindow parent, int16_t, int16_t, uint32_t)
{
    void* context = allocateLowContext();
    if (!context) {
        spinquadMessage(parent, "Can't allocate context buffer!", "Spinquad Initialisation");
        return 0;
    }
    return uint32_t(uintptr_t(context));
}

KINETA_EVALUATOR_EXPORT void EVALCONFIG(uint32_t context, kinetaWindow)
{
    if (context)
        ++counts(context)[1];
}

KINETA_EVALUATOR_EXPORT void EVALTERM(uint32_t context)
{
    if (context)
        munmap(reinterpret_cast<void*>(uintptr_t(context)), CONTEXT_SIZE);
}

KINETA_EVALUATOR_EXPORT void EVALUPDATE(uint32_t context, uint8_t* oldvec, uint8_t* newvec, uint8_t*, int16_t, int16_t,
                                        int32_t)
{
    if (context)
        ++counts(context)[0];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 5; ++j) {
            const int b = (BLOCK * j + 1) * ROW + BLOCK * i + 1;
            for (int k = 0; k < QUARTER; ++k) {
                const int top = b + ROW * k;
                const int bottom = b + ROW * (k + QUARTER);
                std::memcpy(newvec + top + QUARTER, oldvec + top, QUARTER);
                std::memcpy(newvec + bottom + QUARTER, oldvec + top + QUARTER, QUARTER);
                std::memcpy(newvec + bottom, oldvec + bottom + QUARTER, QUARTER);
                std::memcpy(newvec + top, oldvec + bottom, QUARTER);
            }
        }
    }
}

// The library exit procedure of the plug-in convention; nothing to tidy up.
KINETA_EVALUATOR_EXPORT int WEP(int) { return 1; }

}  // extern "C"

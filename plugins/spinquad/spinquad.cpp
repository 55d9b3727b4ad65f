// spinquad: the sample evaluator. Every generation it cuts the world into blocks of 40 x 40
// cells (8 x 5 of them in the 320 x 200 world) and turns the four 20 x 20 quarters of each
// block one step clockwise, ignoring the table; cells beyond the last whole block of a row
// or column (a world whose sides are not multiples of 40) stay as they are. Its state is a
// 256-byte context whose address is the context value: word 0 counts evalUpdate calls,
// word 1 evalConfig calls, words 2 and 3 hold how much wider and higher than 322 x 202 the
// planes are (so all but the counts stay zero in the 320 x 200 world).
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "kineta_evaluator.h"
#include "spinquad_message.h"

namespace {

constexpr int ROW = 322;  // the planes of the 320 x 200 world: 322 x 202 bytes
constexpr int ROWS = 202;
constexpr int MAX_PLANE_SIDE = 16386;  // the largest world's side with its border ring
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

// The plane size the program gave evalInit; without a context, the 320 x 200 world's.
struct Plane {
    size_t row;         // bytes per row
    int width, height;  // the world inside the border ring
};

Plane planeOf(uint32_t context)
{
    int row = ROW, rows = ROWS;
    if (context) {
        row += counts(context)[2];
        rows += counts(context)[3];
    }
    return Plane{size_t(row), row - 2, rows - 2};
}

}  // namespace

extern "C" {

KINETA_EVALUATOR_EXPORT uint32_t EVALINIT(kinetaWindow parent, int16_t width, int16_t height, uint32_t)
{
    void* context = allocateLowContext();
    if (!context) {
        spinquadMessage(parent, "Can't allocate context buffer!", "Spinquad Initialisation");
        return 0;
    }
    // Sizes no world has (a host that passes none) leave the 320 x 200 world's planes.
    const auto side = [](int v, int fallback) { return v >= 3 && v <= MAX_PLANE_SIDE ? v : fallback; };
    const uint32_t c = uint32_t(uintptr_t(context));
    counts(c)[2] = side(width, ROW) - ROW;
    counts(c)[3] = side(height, ROWS) - ROWS;
    return c;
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
    const Plane p = planeOf(context);
    const size_t row = p.row;
    const int across = p.width / BLOCK, down = p.height / BLOCK;
    for (int i = 0; i < across; ++i) {
        for (int j = 0; j < down; ++j) {
            const size_t b = (size_t(BLOCK) * size_t(j) + 1) * row + size_t(BLOCK) * size_t(i) + 1;
            for (size_t k = 0; k < QUARTER; ++k) {
                const size_t top = b + row * k;
                const size_t bottom = b + row * (k + QUARTER);
                std::memcpy(newvec + top + QUARTER, oldvec + top, QUARTER);
                std::memcpy(newvec + bottom + QUARTER, oldvec + top + QUARTER, QUARTER);
                std::memcpy(newvec + bottom, oldvec + bottom + QUARTER, QUARTER);
                std::memcpy(newvec + top, oldvec + bottom, QUARTER);
            }
        }
    }
    // What no whole block covers is carried over: the columns right of the last block in
    // every row, then the rows below the last block.
    const int blockCols = across * BLOCK, blockRows = down * BLOCK;
    for (int y = 0; y < p.height; ++y) {
        const size_t at = size_t(y + 1) * row + 1;
        if (y >= blockRows)
            std::memcpy(newvec + at, oldvec + at, size_t(p.width));
        else if (blockCols < p.width)
            std::memcpy(newvec + at + size_t(blockCols), oldvec + at + size_t(blockCols), size_t(p.width - blockCols));
    }
}

// The library exit procedure of the plug-in convention; nothing to tidy up.
KINETA_EVALUATOR_EXPORT int WEP(int) { return 1; }

}  // extern "C"

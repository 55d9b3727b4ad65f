#include "rules/ownc.h"

#include <cstring>

#include "engine/border.h"
#include "engine/plane.h"

namespace {

// Carries the cells of rows first..200 over unchanged.
void keepRows(const uint8_t* oldp, uint8_t* newp, int first)
{
    for (int r = first; r <= WORLD_H; ++r) {
        size_t o = size_t(PLANE_ROW) * r + 1;
        std::memcpy(newp + o, oldp + o, WORLD_W);
    }
}

}  // namespace

Boolean OWNC(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, OwnCodeModule* entry, [[maybe_unused]] uint8_t* block,
             Boolean wrap, int16_t aux)
{
    prepareBorder(oldp, wrap);
    OwnCodeCpu* cpu = ownCodeCpu();
    if (!cpu || !entry || !cpu->begin(entry, oldp, newp, ltab)) {
        keepRows(oldp, newp, 1);
        return True;
    }
    const uint8_t cl = uint8_t(aux);
    for (int r = 1; r <= WORLD_H; ++r) {
        // The routine leaves its cursors 320 cells on; the next row starts two bytes later.
        const uint16_t off = uint16_t(PLANE_ROW * r + 1);
        if (!cpu->callRow(entry, off, off, cl)) {
            keepRows(oldp, newp, r);
            break;
        }
    }
    return cpu->end(entry) ? True : False;
}

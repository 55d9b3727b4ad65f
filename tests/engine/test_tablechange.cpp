// A table rewritten in place, with nobody telling the engine (no tableChanged()): the
// next generation must still be the table's, cell for cell. What decides it is the
// engine's own check of the table, not the caller's notice; the expected bytes come from
// the plain per-cell lookup of the index definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/kernels.h"
#include "engine/plane.h"
#include "kernel_reference.h"

namespace {

using Table = std::vector<uint8_t>;

// Life on plane 0; planes 1..7 of the cell are not read and come out 0.
Table life()
{
    Table t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const int n = __builtin_popcount(i & 0xFF);
        t[i] = (n == 3 || ((i >> 15) && n == 2)) ? 0x80 : 0;
    }
    return t;
}

// Every visible cell of the new plane against the table entry its index names.
int wrongCells(const ref::Plane& before, const ref::Plane& after, const Table& t, bool wrap)
{
    int wrong = 0;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            wrong += after[cellOffset(x, y)] != t[ref::index8(before, x, y, wrap)];
    return wrong;
}

}  // namespace

TEST(TableRewrittenInPlace, TheNextGenerationIsTheNewTablesWithoutANotice)
{
    // Rewrites that leave the two pages of a cell without planes 1..7 (own bytes 0x00 and
    // 0x80) alone, so only a look at the whole table can see them.
    struct Rewrite {
        const char* name;
        void (*apply)(Table&);
    } rewrites[] = {
        {"plane 1 makes a cell live",
         [](Table& t) {
             for (unsigned i = 0; i < 65536; ++i)
                 if ((i >> 8) & 0x40)
                     t[i] = 0x80;
         }},
        {"the page of a cell with only plane 7 set",
         [](Table& t) {
             for (unsigned nb = 0; nb < 256; ++nb)
                 t[0x0100 | nb] ^= 0x80;
         }},
        {"plane 3 kept in the result",
         [](Table& t) {
             for (unsigned i = 0; i < 65536; ++i)
                 t[i] = uint8_t(t[i] | ((i >> 8) & 0x10));
         }},
    };
    for (bool wrap : {true, false}) {
        for (const Rewrite& r : rewrites) {
            SCOPED_TRACE(std::string(r.name) + (wrap ? ", wrapped" : ", open"));
            setBitParallel(true);
            Table t = life();
            // Plane 0 at random; planes 1..7 on in one cell of eight, in the few forms the
            // rewrites touch.
            static const uint8_t extra[] = {0x01, 0x10, 0x40, 0x51};
            std::mt19937 g(7);
            ref::Plane a(PLANE_SIZE, 0), b(PLANE_SIZE, 0);
            for (int y = 0; y < WORLD_H; ++y)
                for (int x = 0; x < WORLD_W; ++x)
                    a[cellOffset(x, y)] = uint8_t((g() & 1 ? 0x80 : 0) | (g() % 8 == 0 ? extra[g() % 4] : 0));
            // Two generations under the table as it was: the engine knows it by now.
            for (int k = 0; k < 2; ++k) {
                const ref::Plane before = a;
                (wrap ? OG8C : OG8O)(a.data(), b.data(), t.data());
                ASSERT_EQ(wrongCells(before, b, t, wrap), 0);
                // The bit route took it: the table was found not to read planes 1..7.
                ASSERT_NE(lastOg8Route(), Og8Route::Table);
                std::swap(a, b);
                for (int y = 0; y < WORLD_H; ++y)
                    for (int x = 0; x < WORLD_W; ++x)
                        if (g() % 8 == 0)
                            a[cellOffset(x, y)] |= extra[g() % 4];
            }
            r.apply(t);  // in place: same address, no tableChanged()
            for (int k = 0; k < 3; ++k) {
                const ref::Plane before = a;
                (wrap ? OG8C : OG8O)(a.data(), b.data(), t.data());
                EXPECT_EQ(wrongCells(before, b, t, wrap), 0) << "generation " << k << " after the rewrite";
                std::swap(a, b);
            }
        }
    }
}

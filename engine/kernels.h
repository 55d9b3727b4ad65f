// The built-in world kernels: each computes one generation from the old plane and the
// 64K lookup table into the new plane. A kernel reads only the old plane and the table
// and writes only the new plane, apart from the old plane's border and extension cells
// that it prepares itself. None allocates.
#pragma once

#include <array>
#include <cstdint>

// Two-dimensional, own byte and plane 0 of the eight neighbours (whole planes).
// OG8C wraps (and leaves the new plane's column 321 equal to its column 1), OG8O reads
// zeros outside the world.
void OG8C(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab);
void OG8O(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab);

// How OG8C / OG8O compute. Most two-state tables (Life, every totalistic or isotropic
// rule of plane 0) give a cell's plane 0 as a function of plane 0 of the cell and its eight
// neighbours, with the other seven planes constant for a dead and for a live cell. For
// those the kernels compute 64 to 256 cells per instruction from bit planes instead of
// reading the table per cell; the bytes written are the same either way, border cells and
// the old plane's prepared border included. A table that also reads the cell's planes 1..7
// qualifies in a generation in which every visible cell has the same planes 1..7 there.
//
// What a table computes is worked out on its first use (well under a millisecond) and kept
// per table address, per thread. Before every generation the 512 entries the bit route
// stands for are compared with the table; when the cells differ in planes 1..7, the finding
// that the table ignores those planes is also redone whenever the table's 64-bit fingerprint
// changes. So a table rewritten in place, or a new table at a reused address, gives no stale
// bytes. tableChanged() tells the engine that some table was rewritten: not needed for the
// bytes, it lets a table that kept failing (tried again only every 64th generation) be tried
// at once. The rule object calls it whenever it rewrites its table.
void tableChanged();
// n generations of OG8C (wrapped) or OG8O, swapping oldp and newp after each as the callers
// of a single generation do, with both planes (borders included) left exactly as those
// calls would leave them. Nobody can look at the planes in between, so when the world and
// the table allow it the cells stay bit words from the first generation to the last: a
// totalistic table that does not read the planes 1..7 on which the cells differ, now or
// later (Life and its kin on a clean world; history tables, whose planes 1..7 record the
// cell's plane 0 of the generation before). Returns how many generations ran as words.
long OG8Run(uint8_t*& oldp, uint8_t*& newp, const uint8_t* ltab, bool wrapped, long n);
// Table: the lookup per cell; Counts: bit planes through an adder tree (totalistic
// functions, every instruction path); Shuffle: byte shuffles over the 512-bit function
// (any other qualifying table: AVX2, and the SSE2 path where the processor has SSSE3).
enum class Og8Route { Table, Counts, Shuffle };
// The route the last OG8C / OG8O call on this thread took.
Og8Route lastOg8Route();
const char* og8RouteName(Og8Route r);
// false forces the table route everywhere (for comparisons and tests). The environment
// variable KINETA_TABLE_PATH=1 sets it at start-up.
void setBitParallel(bool on);
bool bitParallel();

// Neighbour sums of state values, always wrapped: eight neighbours (OG8R) or the four
// orthogonal ones (OG8L). The low byte of aux masks the neighbours' states (0 = no mask).
void OG8R(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux);
void OG8L(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab, int16_t aux);

// One-dimensional lines: row 1 is the present, rows 2..200 the history pushed down one
// row per step. Arguments point at row 1, column 1 of each plane (byte 323).
// OG1x: 4 neighbours a side, 1 bit; OG2x: 2 a side, 2 bits; OG4x: 1 a side, 4 bits.
void OG1C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);
void OG1O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);
void OG2C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);
void OG2O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);
void OG4C(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);
void OG4O(uint8_t* oldrow1, uint8_t* newrow1, const uint8_t* ltab);

// Neighbour-byte advance tables, index h * 256 + l (l = previous neighbour byte shifted
// up with the previous cell's own bits, h = the bits that enter on the right).
extern const std::array<uint8_t, 2048> shift8tab;
extern const std::array<uint8_t, 512> shift1tab;
extern const std::array<uint8_t, 1024> shift2tab;

// Instruction set of the two-dimensional and sum kernels (the sum kernels use their SSE2
// code on the AVX2 path too). Every path gives the same bytes; the default is the fastest
// this CPU runs. Tests and benchmarks switch between them.
enum class KernelPath { Scalar, Sse2, Avx2 };
bool kernelPathAvailable(KernelPath path);
// Returns false (and changes nothing) when the path is not available here.
bool setKernelPath(KernelPath path);
KernelPath kernelPath();
const char* kernelPathName(KernelPath path);

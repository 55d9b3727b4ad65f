// Generations per second and nanoseconds per world cell (64000 cells) of every kernel and
// of the whole engine step, next to a straightforward kernel (eight neighbour reads per
// cell, nothing carried) so the ratio shows in the same run. The 1-D kernels count the
// whole world too: each step rewrites all of it (history included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels.h"
#include "engine/passes.h"
#include "engine/plane.h"
#include "engine/randtab.h"
#include "engine/step.h"
#include "engine/worldmode.h"

namespace {

constexpr double CELLS = double(WORLD_W) * WORLD_H;

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(g());
    return v;
}

std::vector<uint8_t> lifeTable()
{
    std::vector<uint8_t> t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        int n = __builtin_popcount(i & 0xFF);
        t[i] = (n == 3 || ((i >> 8) == 0x80 && n == 2)) ? 0x80 : 0;
    }
    return t;
}

std::vector<uint8_t> lifeWorld()
{
    std::vector<uint8_t> p(PLANE_SIZE, 0);
    std::mt19937 g(5);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            p[cellOffset(x, y)] = g() % 3 == 0 ? 0x80 : 0;
    return p;
}

void setCounters(benchmark::State& state)
{
    state.counters["gens_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ns_per_cell"] = benchmark::Counter(double(state.iterations()) * CELLS * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Planes swap every generation, as in the program, so Life keeps evolving.
template <class Kernel>
void runKernel(benchmark::State& state, std::vector<uint8_t> world, const std::vector<uint8_t>& table, Kernel kernel)
{
    const KernelPath saved = kernelPath();
    if (!setKernelPath(KernelPath(state.range(0)))) {
        state.SkipWithError("instruction set not available on this CPU");
        return;
    }
    state.SetLabel(kernelPathName(kernelPath()));
    std::vector<uint8_t> other(PLANE_SIZE, 0);
    uint8_t* a = world.data();
    uint8_t* b = other.data();
    for (auto _ : state) {
        kernel(a, b, table.data());
        std::swap(a, b);
        benchmark::ClobberMemory();
    }
    setKernelPath(saved);
    setCounters(state);
}

// On a shared machine the fastest repetition is the fairest figure: run with
// --benchmark_repetitions=N and read the Time column of the _min rows (gens/s = 1e9 / ns).
// Each counter is minimised on its own there, so that row's gens_per_s is the slowest run.
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void pathArgs(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min", minimum);
    b->Arg(int(KernelPath::Scalar))->Arg(int(KernelPath::Sse2))->Arg(int(KernelPath::Avx2));
}

// ---- two-dimensional, Life table --------------------------------------------------------

void BM_OG8C_Life(benchmark::State& s) { runKernel(s, lifeWorld(), lifeTable(), OG8C); }
void BM_OG8O_Life(benchmark::State& s) { runKernel(s, lifeWorld(), lifeTable(), OG8O); }
BENCHMARK(BM_OG8C_Life)->Apply(pathArgs);
BENCHMARK(BM_OG8O_Life)->Apply(pathArgs);

// ---- two-state tables: the bit-parallel routes against the table route ------------------

// arg 0: 0 Life, 1 HighLife, 2 a random 512-bit function of the nine plane-0 bits, 3 Life
// keeping last generation's plane 0 in plane 1 (a history table), 4 the isotropic rule
// B2-a/S12, 5 Life written as a MAP string's 512 bits;
// arg 1: instruction path; arg 2: 1 bit-parallel allowed, 0 forced through the table.
// Bit b of the table's neighbour byte: 7 NW, 6 N, 5 NE, 4 SW, 3 S, 2 SE, 1 W, 0 E.
// B2-a/S12: born with two neighbours unless they are an edge and a corner next to it.
bool b2aS12(bool alive, unsigned nb)
{
    const int n = __builtin_popcount(nb);
    if (alive)
        return n == 1 || n == 2;
    if (n != 2)
        return false;
    constexpr unsigned NW = 0x80, N = 0x40, NE = 0x20, SW = 0x10, S = 0x08, SE = 0x04, W = 0x02, E = 0x01;
    for (unsigned pair : {N | NW, N | NE, E | NE, E | SE, S | SE, S | SW, W | SW, W | NW})
        if (nb == pair)
            return false;
    return true;
}

// Life as a MAP string spells it: bit 8 - k of its index is cell k of the block read row
// by row (NW N NE W C E SW S SE), the string's first bit index 0.
std::vector<uint8_t> mapLifeBits()
{
    std::vector<uint8_t> m(512);
    for (unsigned i = 0; i < 512; ++i) {
        const bool c = i >> 4 & 1;
        const int n = __builtin_popcount(i & ~0x10u);
        m[i] = n == 3 || (c && n == 2);
    }
    return m;
}

bool fromMap(const std::vector<uint8_t>& m, bool alive, unsigned nb)
{
    const unsigned nw = nb >> 7 & 1, n = nb >> 6 & 1, ne = nb >> 5 & 1, sw = nb >> 4 & 1, s = nb >> 3 & 1,
                   se = nb >> 2 & 1, w = nb >> 1 & 1, e = nb & 1;
    return m[nw << 8 | n << 7 | ne << 6 | w << 5 | unsigned(alive) << 4 | e << 3 | sw << 2 | s << 1 | se] != 0;
}

std::vector<uint8_t> twoStateTable(int kind)
{
    static const std::vector<uint8_t> mapLife = mapLifeBits();
    std::mt19937 g(11);
    std::vector<uint8_t> f(512);
    for (auto& b : f)
        b = g() & 1;
    std::vector<uint8_t> t(65536);
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned alive = i >> 15, nb = i & 0xFF;
        const int n = __builtin_popcount(nb);
        bool v = false;
        if (kind == 0)
            v = n == 3 || (alive && n == 2);
        else if (kind == 1)
            v = n == 3 || (!alive && n == 6) || (alive && n == 2);
        else if (kind == 4)
            v = b2aS12(alive, nb);
        else if (kind == 5)
            v = fromMap(mapLife, alive, nb);
        else
            v = f[alive << 8 | nb] != 0;
        if (kind == 3)
            v = n == 3 || (alive && n == 2);
        t[i] = uint8_t((v ? 0x80 : 0) | (kind == 3 && alive ? 0x01 : 0));
    }
    return t;
}

template <void (*Kernel)(uint8_t*, uint8_t*, const uint8_t*)>
void runTwoState(benchmark::State& state)
{
    const KernelPath saved = kernelPath();
    if (!setKernelPath(KernelPath(state.range(1)))) {
        state.SkipWithError("instruction set not available on this CPU");
        return;
    }
    setBitParallel(state.range(2) != 0);
    static const char* const names[] = {"life", "highlife", "random512", "history", "b2-a/s12", "map-life"};
    const std::vector<uint8_t> table = twoStateTable(int(state.range(0)));
    std::vector<uint8_t> a = lifeWorld(), b(PLANE_SIZE, 0);
    uint8_t* o = a.data();
    uint8_t* n = b.data();
    for (auto _ : state) {
        Kernel(o, n, table.data());
        std::swap(o, n);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(names[state.range(0)]) + " " + kernelPathName(kernelPath()) + " " +
                   og8RouteName(lastOg8Route()));
    setKernelPath(saved);
    setBitParallel(true);
    setCounters(state);
}

void twoStateArgs(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min", minimum);
    for (int kind : {0, 1, 2, 3, 4, 5})
        for (KernelPath p : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2})
            for (int bits : {1, 0})
                b->Args({kind, int(p), bits});
}

BENCHMARK(runTwoState<OG8C>)->Name("BM_OG8C_TwoState")->Apply(twoStateArgs);
BENCHMARK(runTwoState<OG8O>)->Name("BM_OG8O_TwoState")->Apply(twoStateArgs);

// Runs of 1,000 generations through OG8Run (the batch tool's and the Python package's runs),
// per generation: arg 0 the table as above, arg 1 the instruction path, arg 2 the torus.
void BM_OG8Run_TwoState(benchmark::State& state)
{
    const KernelPath saved = kernelPath();
    if (!setKernelPath(KernelPath(state.range(1)))) {
        state.SkipWithError("instruction set not available on this CPU");
        return;
    }
    static const char* const names[] = {"life", "highlife", "random512", "history", "b2-a/s12", "map-life"};
    const std::vector<uint8_t> table = twoStateTable(int(state.range(0)));
    std::vector<uint8_t> a = lifeWorld(), b(PLANE_SIZE, 0);
    uint8_t* o = a.data();
    uint8_t* n = b.data();
    constexpr long RUN = 1000;
    long asWords = 0;
    for (auto _ : state) {
        asWords += OG8Run(o, n, table.data(), state.range(2) != 0, RUN);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(names[state.range(0)]) + " " + kernelPathName(kernelPath()) +
                   (asWords == long(state.iterations()) * RUN ? " words" : " call by call"));
    setKernelPath(saved);
    const double gens = double(state.iterations()) * RUN;
    state.counters["gens_per_s"] = benchmark::Counter(gens, benchmark::Counter::kIsRate);
    state.counters["ns_per_cell"] = benchmark::Counter(gens * CELLS * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OG8Run_TwoState)->ComputeStatistics("min", minimum)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2}, {1, 0}});

// The straightforward wrapped kernel: border rows and columns copied, then every cell
// gathers its eight neighbours afresh.
void straightforward8(uint8_t* oldp, uint8_t* newp, const uint8_t* ltab)
{
    std::copy_n(oldp + PLANE_ROW * WORLD_H, PLANE_ROW, oldp);
    std::copy_n(oldp + PLANE_ROW, PLANE_ROW, oldp + PLANE_ROW * (WORLD_H + 1));
    for (int r = 0; r < PLANE_ROWS; ++r) {
        oldp[PLANE_ROW * r] = oldp[PLANE_ROW * r + WORLD_W];
        oldp[PLANE_ROW * r + PLANE_ROW - 1] = oldp[PLANE_ROW * r + 1];
    }
    for (int r = 1; r <= WORLD_H; ++r)
        for (int c = 1; c <= WORLD_W; ++c) {
            const uint8_t* p = oldp + PLANE_ROW * r + c;
            unsigned nb = (p[-PLANE_ROW - 1] >> 7) << 7 | (p[-PLANE_ROW] >> 7) << 6 | (p[-PLANE_ROW + 1] >> 7) << 5 |
                          (p[PLANE_ROW - 1] >> 7) << 4 | (p[PLANE_ROW] >> 7) << 3 | (p[PLANE_ROW + 1] >> 7) << 2 |
                          (p[-1] >> 7) << 1 | (p[1] >> 7);
            newp[PLANE_ROW * r + c] = ltab[unsigned(p[0]) << 8 | nb];
        }
}

void BM_Straightforward8_Life(benchmark::State& s) { runKernel(s, lifeWorld(), lifeTable(), straightforward8); }
BENCHMARK(BM_Straightforward8_Life)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Scalar));

// ---- sums and one-dimensional, random table ----------------------------------------------

template <int16_t Aux>
void og8r(uint8_t* o, uint8_t* n, const uint8_t* t)
{
    OG8R(o, n, t, Aux);
}
template <int16_t Aux>
void og8l(uint8_t* o, uint8_t* n, const uint8_t* t)
{
    OG8L(o, n, t, Aux);
}

void BM_OG8R(benchmark::State& s) { runKernel(s, randomBytes(PLANE_SIZE, 1), randomBytes(65536, 2), og8r<0>); }
void BM_OG8R_Mask01(benchmark::State& s)
{
    runKernel(s, randomBytes(PLANE_SIZE, 1), randomBytes(65536, 2), og8r<0x01>);
}
void BM_OG8R_Mask7F(benchmark::State& s)
{
    runKernel(s, randomBytes(PLANE_SIZE, 1), randomBytes(65536, 2), og8r<0x7F>);
}
void BM_OG8L(benchmark::State& s) { runKernel(s, randomBytes(PLANE_SIZE, 1), randomBytes(65536, 2), og8l<0>); }
BENCHMARK(BM_OG8R)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Scalar))->Arg(int(KernelPath::Sse2));
BENCHMARK(BM_OG8R_Mask01)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Sse2));
BENCHMARK(BM_OG8R_Mask7F)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Sse2));
BENCHMARK(BM_OG8L)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Scalar))->Arg(int(KernelPath::Sse2));

template <void (*K)(uint8_t*, uint8_t*, const uint8_t*)>
void row1(uint8_t* o, uint8_t* n, const uint8_t* t)
{
    K(o + 323, n + 323, t);
}

#define ONE_D(name)                                                                  \
    void BM_##name(benchmark::State& s)                                              \
    {                                                                                \
        runKernel(s, randomBytes(PLANE_SIZE, 3), randomBytes(65536, 4), row1<name>); \
    }                                                                                \
    BENCHMARK(BM_##name)->ComputeStatistics("min", minimum)->Arg(int(KernelPath::Scalar));
ONE_D(OG1C)
ONE_D(OG1O)
ONE_D(OG2C)
ONE_D(OG2O)
ONE_D(OG4C)
ONE_D(OG4O)

// ---- per-generation inputs ----------------------------------------------------------------

// arg: RANDBIT density (0 = one half).
void BM_RANDBIT(benchmark::State& state)
{
    std::vector<uint8_t> p = randomBytes(PLANE_SIZE, 6);
    uint32_t s = 12345;
    for (auto _ : state) {
        RANDBIT(p.data() + VISIBLE_START, s, 0x01, 0xFE, int16_t(state.range(0)));
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_RANDBIT)->ComputeStatistics("min", minimum)->Arg(0)->Arg(3);

// arg: mask in plane-byte form (255 = whole bytes).
void BM_Randgen(benchmark::State& state)
{
    std::vector<uint8_t> p = randomBytes(PLANE_SIZE, 7);
    randtab rt(uint16_t(VISIBLE_LEN), p.data() + VISIBLE_START);
    rt.randmask(uint16_t(state.range(0)));
    for (auto _ : state) {
        rt.randgen();
        benchmark::ClobberMemory();
    }
    setCounters(state);
}
BENCHMARK(BM_Randgen)->ComputeStatistics("min", minimum)->Arg(255)->Arg(0x02);

// ---- the whole engine step ----------------------------------------------------------------

// arg 0: plain Life; 1: with random plane-1 input; 2: with fresh random bits in plane 2.
void BM_StepPlanes(benchmark::State& state)
{
    resetWorldMode();
    if (state.range(0) == 1)
        plane1 = 8;
    if (state.range(0) == 2)
        plrandmask = 0x04;
    nrand = 12345;
    static const char* const labels[] = {"life", "life+randbit", "life+random plane"};
    state.SetLabel(labels[state.range(0)]);
    std::vector<uint8_t> a = lifeWorld(), b(PLANE_SIZE, 0);
    const std::vector<uint8_t> table = lifeTable();
    randtab rt;
    uint8_t* o = a.data();
    uint8_t* n = b.data();
    for (auto _ : state) {
        stepPlanes(o, n, table.data(), True, rt, nullptr, nullptr);
        std::swap(o, n);
        benchmark::ClobberMemory();
    }
    resetWorldMode();
    setCounters(state);
}
BENCHMARK(BM_StepPlanes)->ComputeStatistics("min", minimum)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();

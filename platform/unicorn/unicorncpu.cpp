#include "platform/unicorn/unicorncpu.h"

#include "platform/unicorn/unicornlib.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/messages.h"
#include "platform/shellhooks.h"

namespace {

// Only reached once unicornLib() has succeeded (makeExecutable checks; every other entry
// point works on a module it made).
const UnicornLib& unicorn() { return *unicornLib(); }

// Real-mode selectors: each block sits at its own 64 KiB-aligned linear address. Each
// plane is seen twice: as plain memory (the old plane: SS, loads and the stack) and through
// a store window (the new plane: ES). Unicorn 2.0.1 sends every store to plain memory
// down a slow path that costs several times a window's callback, and stores are most of
// what a row routine does.
constexpr uint16_t MODULE_SEG = 0x1000;
constexpr uint16_t PLANE_SEG[2] = {0x2000, 0x3000};
constexpr uint16_t TABLE_SEG = 0x4000;
constexpr uint16_t STUB_SEG = 0x5000;
constexpr uint16_t WINDOW_SEG[2] = {0x6000, 0x7000};

constexpr uint64_t linear(uint16_t seg) { return uint64_t(seg) << 4; }

constexpr size_t PAGE = 4096;
constexpr size_t BLOCK_SPAN = 65536;
constexpr uint16_t IMAGE_OFFSET = 256;

// The far return address sits just below the 16 bytes kept for the driver.
constexpr uint16_t RETURN_SLOT = 65516;

// An end address no row routine reaches: the return stub's HLT is what ends a call
// (stopping at the stub's address would retranslate a block on every call). Where a call
// really stopped is checked afterwards in any case.
constexpr uint64_t NEVER = 0xFFFFFFFFu;

constexpr uint8_t HLT = 0xF4;

enum class Stop { None, Memory, Interrupt };

// What the watchdog stopped a call for.
enum Fired { FIRED_NONE = 0, FIRED_PUMP = 1, FIRED_BUDGET = 2 };

// Bit 0 of CR0: protected mode. A module may switch it on; the next call starts in real
// mode again, and a call that is to go on after a pause must still be in it.
constexpr uint64_t CR0_PE = 1;

using Clock = std::chrono::steady_clock;

// The processor time a thread has used: what a module's generation is charged, so that a
// busy machine slows a heavy module down without stopping it.
Clock::duration threadTime(clockid_t clock)
{
    timespec t{};
    if (clock_gettime(clock, &t) != 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                       std::chrono::nanoseconds(t.tv_nsec));
}

}  // namespace

struct OwnCodeModule {
    uc_engine* uc = nullptr;
    uint8_t* view = nullptr;  // the executable view: a private copy of the module block
    size_t viewSize = 0;
    uint8_t* stub = nullptr;
    uint8_t* planes[2] = {nullptr, nullptr};  // host blocks mapped at PLANE_SEG[i] and WINDOW_SEG[i]
    const uint8_t* table = nullptr;           // host block mapped at TABLE_SEG
    int oldSlot = 0;
    uint8_t* oldPlane = nullptr;
    bool ready = false;           // begin succeeded for this generation
    uc_context* clean = nullptr;  // the processor as every call starts it

    Stop stop = Stop::None;
    uc_mem_type memType = UC_MEM_READ_UNMAPPED;
    uint64_t memAddress = 0;
    uint32_t interrupt = 0;
};

namespace {

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The store windows: user is the module's planes[i] slot, so a window follows its slot
// without being mapped again.
uint64_t windowRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    uint64_t v = 0;
    const uint8_t* host = *static_cast<uint8_t**>(user);
    if (host && size <= sizeof v && offset + size <= BLOCK_SPAN)
        std::memcpy(&v, host + offset, size);
    return v;
}

void windowWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    uint8_t* host = *static_cast<uint8_t**>(user);
    if (host && size <= sizeof value && offset + size <= BLOCK_SPAN)
        std::memcpy(host + offset, &value, size);
}

bool onInvalidMemory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    auto* m = static_cast<OwnCodeModule*>(user);
    if (m->stop == Stop::None) {
        m->stop = Stop::Memory;
        m->memType = type;
        m->memAddress = address;
    }
    return false;  // not handled: the emulation ends with the matching error
}

void onInterrupt(uc_engine* uc, uint32_t intno, void* user)
{
    auto* m = static_cast<OwnCodeModule*>(user);
    if (m->stop == Stop::None) {
        m->stop = Stop::Interrupt;
        m->interrupt = intno;
    }
    unicorn().emu_stop(uc);
}

const char* accessText(uc_mem_type type)
{
    switch (type) {
    case UC_MEM_READ_UNMAPPED: return "read from unmapped memory";
    case UC_MEM_WRITE_UNMAPPED: return "write to unmapped memory";
    case UC_MEM_FETCH_UNMAPPED: return "jump to unmapped memory";
    case UC_MEM_WRITE_PROT: return "write to read-only memory";
    case UC_MEM_READ_PROT: return "read from unreadable memory";
    case UC_MEM_FETCH_PROT: return "jump into non-executable memory";
    default: return "invalid memory access";
    }
}

const char* blockName(const OwnCodeModule* m, uint64_t address)
{
    auto within = [address](uint16_t seg, size_t size) {
        return address >= linear(seg) && address < linear(seg) + size;
    };
    if (within(MODULE_SEG, m->viewSize))
        return "the module block";
    if (within(PLANE_SEG[m->oldSlot], BLOCK_SPAN) || within(WINDOW_SEG[m->oldSlot], BLOCK_SPAN))
        return "the old plane";
    if (within(PLANE_SEG[1 - m->oldSlot], BLOCK_SPAN) || within(WINDOW_SEG[1 - m->oldSlot], BLOCK_SPAN))
        return "the new plane";
    if (within(TABLE_SEG, BLOCK_SPAN))
        return "the lookup table";
    if (within(STUB_SEG, PAGE))
        return "the return stub";
    return "outside the module's blocks";
}

void reportFault(const char* what)
{
    char text[256];
    std::snprintf(text, sizeof text, "User evaluator module fault: %s; the run is halted.", what);
    showMessage(text);
    halt();
}

void closeModule(OwnCodeModule* m)
{
    if (m->clean)
        unicorn().context_free(m->clean);
    if (m->uc)
        unicorn().close(m->uc);
    std::free(m->view);
    std::free(m->stub);
    delete m;
}

// Keeps exactly the given planes and table mapped; false when the engine refuses.
bool mapBlocks(OwnCodeModule* m, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table)
{
    uint8_t* wanted[2] = {oldPlane, newPlane};
    for (int s = 0; s < 2; ++s) {
        if (m->planes[s] && m->planes[s] != oldPlane && m->planes[s] != newPlane) {
            unicorn().mem_unmap(m->uc, linear(PLANE_SEG[s]), BLOCK_SPAN);
            m->planes[s] = nullptr;
        }
    }
    for (uint8_t* p : wanted) {
        if (m->planes[0] == p || m->planes[1] == p)
            continue;
        const int s = m->planes[0] ? 1 : 0;
        if (unicorn().mem_map_ptr(m->uc, linear(PLANE_SEG[s]), BLOCK_SPAN, UC_PROT_READ | UC_PROT_WRITE, p) !=
            UC_ERR_OK)
            return false;
        m->planes[s] = p;
    }
    if (m->table != table) {
        if (m->table)
            unicorn().mem_unmap(m->uc, linear(TABLE_SEG), BLOCK_SPAN);
        m->table = nullptr;
        // Mapped read-only, so the engine never writes through the pointer.
        if (unicorn().mem_map_ptr(m->uc, linear(TABLE_SEG), BLOCK_SPAN, UC_PROT_READ, const_cast<uint8_t*>(table)) !=
            UC_ERR_OK)
            return false;
        m->table = table;
    }
    m->oldSlot = m->planes[0] == oldPlane ? 0 : 1;
    return true;
}

}  // namespace

UnicornCpu::UnicornCpu(uint32_t budgetMs) : budget(budgetMs ? budgetMs : DEFAULT_MODULE_BUDGET_MS)
{
    watchdog = std::thread([this] { watch(); });
}

UnicornCpu::~UnicornCpu()
{
    {
        std::lock_guard<std::mutex> lock(mu);
        quit = true;
    }
    cv.notify_one();
    watchdog.join();
    for (OwnCodeModule* m : modules)
        closeModule(m);
}

void UnicornCpu::watch()
{
    // Woken once per generation (begin); between its times it sleeps, so a row call costs
    // no more than a lock.
    std::unique_lock<std::mutex> lock(mu);
    while (!quit) {
        if (!generationOn) {
            cv.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= budgetAt) {
            // A thread's processor time never runs ahead of the clock: the budget is spent
            // only when the emulating thread has really used it.
            const Clock::duration used = threadTime(targetClock) - targetStart;
            if (used < allowedTime) {
                budgetAt = now + (allowedTime - used);
                continue;
            }
        }
        const Clock::time_point at = std::min(budgetAt, pumpAt);
        if (now < at) {
            cv.wait_until(lock, at);
            continue;
        }
        if (target) {
            fired = std::max(fired, now >= budgetAt ? int(FIRED_BUDGET) : int(FIRED_PUMP));
            // Asked again until the call has really stopped: a request that came just
            // before the engine started is lost.
            unicorn().emu_stop(static_cast<uc_engine*>(target));
        }
        // Between two calls the next one is stopped as soon as it starts.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
}

OwnCodeModule* UnicornCpu::makeExecutable(uint8_t* block, size_t blockSize)
{
    // An empty image is allowed: its zero bytes fault cleanly when run.
    if (!block || blockSize < IMAGE_OFFSET || blockSize > BLOCK_SPAN || !unicornLib())
        return nullptr;
    auto* m = new OwnCodeModule;
    m->viewSize = roundUp(blockSize, PAGE);
    m->view = static_cast<uint8_t*>(std::aligned_alloc(PAGE, m->viewSize));
    m->stub = static_cast<uint8_t*>(std::aligned_alloc(PAGE, PAGE));
    if (!m->view || !m->stub || unicorn().open(UC_ARCH_X86, UC_MODE_16, &m->uc) != UC_ERR_OK) {
        m->uc = nullptr;
        closeModule(m);
        return nullptr;
    }
    std::memset(m->view, 0, m->viewSize);
    std::memcpy(m->view, block, blockSize);
    std::memset(m->stub, HLT, PAGE);

    uc_hook h;
    bool ok = unicorn().mem_map_ptr(m->uc, linear(MODULE_SEG), m->viewSize, UC_PROT_ALL, m->view) == UC_ERR_OK &&
              unicorn().mem_map_ptr(m->uc, linear(STUB_SEG), PAGE, UC_PROT_READ | UC_PROT_EXEC, m->stub) == UC_ERR_OK &&
              unicorn().mmio_map(m->uc, linear(WINDOW_SEG[0]), BLOCK_SPAN, windowRead, &m->planes[0], windowWrite,
                                 &m->planes[0]) == UC_ERR_OK &&
              unicorn().mmio_map(m->uc, linear(WINDOW_SEG[1]), BLOCK_SPAN, windowRead, &m->planes[1], windowWrite,
                                 &m->planes[1]) == UC_ERR_OK &&
              unicorn().hook_add(m->uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalidMemory), m, 1, 0) ==
                  UC_ERR_OK &&
              unicorn().hook_add(m->uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), m, 1, 0) == UC_ERR_OK;
    // The clean processor: every general register zero, flags with only the reserved bit.
    if (ok) {
        const uint64_t zero = 0, flags = 2;
        const int gprs[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                            UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};
        for (int r : gprs)
            ok = ok && unicorn().reg_write(m->uc, r, &zero) == UC_ERR_OK;
        ok = ok && unicorn().reg_write(m->uc, UC_X86_REG_EFLAGS, &flags) == UC_ERR_OK &&
             unicorn().context_alloc(m->uc, &m->clean) == UC_ERR_OK &&
             unicorn().context_save(m->uc, m->clean) == UC_ERR_OK;
    }
    if (!ok) {
        closeModule(m);
        return nullptr;
    }
    modules.insert(m);
    return m;
}

void UnicornCpu::release(OwnCodeModule* module)
{
    // A module made by another processor is not ours to close; one released while its
    // call waits is closed when the wait returns.
    if (!modules.erase(module))
        return;
    if (module == waiting)
        waiting = nullptr;
    else
        closeModule(module);
}

bool UnicornCpu::begin(OwnCodeModule* m, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table)
{
    if (!modules.count(m))
        return false;
    m->ready = false;
    if (!oldPlane || !newPlane || !table || oldPlane == newPlane)
        return false;
    if (!mapBlocks(m, oldPlane, newPlane, table)) {
        showMessage("User evaluator module cannot be run: the emulator could not map the world; the run is halted.");
        halt();
        return false;
    }
    m->oldPlane = oldPlane;
    m->stop = Stop::None;
    m->ready = true;
    givenUp = false;
    clockid_t self;
    if (pthread_getcpuclockid(pthread_self(), &self) != 0)
        self = CLOCK_MONOTONIC;
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mu);
        generationOn = true;
        target = nullptr;
        fired = FIRED_NONE;
        allowedTime = std::chrono::milliseconds(budget);
        targetClock = self;
        targetStart = threadTime(self);
        budgetAt = now + allowedTime;
        pumpAt = now + std::chrono::milliseconds(GENERATION_QUIET_MS);
    }
    cv.notify_one();
    return true;
}

bool UnicornCpu::callRow(OwnCodeModule* m, uint16_t bp, uint16_t di, uint8_t cl)
{
    if (!modules.count(m) || !m->ready)
        return false;

    // A far call: the return address (stub:0) on the module's stack in the old plane.
    uint8_t* ret = m->oldPlane + RETURN_SLOT;
    ret[0] = 0;
    ret[1] = 0;
    ret[2] = uint8_t(STUB_SEG & 0xFF);
    ret[3] = uint8_t(STUB_SEG >> 8);

    uint64_t cs = MODULE_SEG, ss = PLANE_SEG[m->oldSlot], es = WINDOW_SEG[1 - m->oldSlot], ds = TABLE_SEG,
             fs = MODULE_SEG, gs = 0, sp = RETURN_SLOT, vbp = bp, vdi = di, vcl = cl;
    // CS goes first: the start address below is linear and read against it.
    int regs[] = {UC_X86_REG_CS, UC_X86_REG_SS, UC_X86_REG_ES, UC_X86_REG_DS, UC_X86_REG_FS,
                  UC_X86_REG_GS, UC_X86_REG_SP, UC_X86_REG_BP, UC_X86_REG_DI, UC_X86_REG_CL};
    void* vals[] = {&cs, &ss, &es, &ds, &fs, &gs, &sp, &vbp, &vdi, &vcl};
    if (unicorn().context_restore(m->uc, m->clean) != UC_ERR_OK ||
        unicorn().reg_write_batch(m->uc, regs, vals, int(sizeof regs / sizeof regs[0])) != UC_ERR_OK) {
        m->ready = false;
        reportFault("the emulator refused the registers");
        return false;
    }

    uint64_t start = linear(MODULE_SEG) + IMAGE_OFFSET;
    uc_err err = UC_ERR_OK;
    uint64_t ip = 0, atCs = 0;
    int why = FIRED_NONE;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mu);
            if (fired == FIRED_BUDGET) {
                why = FIRED_BUDGET;
                break;
            }
            target = m->uc;
            fired = FIRED_NONE;
        }
        err = unicorn().emu_start(m->uc, start, NEVER, 0, 0);
        {
            std::lock_guard<std::mutex> lock(mu);
            target = nullptr;
            why = fired;
        }

        int after[] = {UC_X86_REG_IP, UC_X86_REG_CS};
        void* afterVals[] = {&ip, &atCs};
        ip = atCs = 0;
        unicorn().reg_read_batch(m->uc, after, afterVals, 2);
        ip &= 0xFFFF;
        atCs &= 0xFFFF;
        // The stub's HLT is the only clean way out; a stop by any other cause reports OK too.
        if (err == UC_ERR_OK && m->stop == Stop::None && atCs == STUB_SEG && ip == 1)
            return true;
        if (err != UC_ERR_OK || m->stop != Stop::None || why != FIRED_PUMP)
            break;

        // A pause for the waiting thread; the call goes on where it stopped, if it may.
        uint64_t cr0 = 0;
        unicorn().reg_read(m->uc, UC_X86_REG_CR0, &cr0);
        if (cr0 & CR0_PE)
            break;
        waiting = m;
        const Clock::time_point w0 = Clock::now();
        const Clock::duration c0 = threadTime(targetClock);
        const bool goOn = generationWait();
        const bool released = waiting != m;
        waiting = nullptr;
        {
            // The program's own work meanwhile is not the module's.
            std::lock_guard<std::mutex> lock(mu);
            const Clock::time_point now = Clock::now();
            targetStart += threadTime(targetClock) - c0;
            budgetAt += now - w0;
            pumpAt = now + std::chrono::milliseconds(GENERATION_PUMP_MS);
        }
        if (released) {
            closeModule(m);
            givenUp = true;
            return false;
        }
        if (!goOn) {
            m->ready = false;
            givenUp = true;
            return false;
        }
        start = (atCs << 4) + ip;
    }

    m->ready = false;
    char what[192];
    if (why == FIRED_BUDGET && m->stop == Stop::None) {
        char limit[32];
        formatModuleBudget(budget, limit, sizeof limit);
        showMessagef("User evaluator module did not return within its time limit of %s per generation; the run is "
                     "halted.",
                     limit);
        halt();
        return false;
    }
    if (m->stop == Stop::Memory) {
        std::snprintf(what, sizeof what, "%s at %05llXh (%s), code near %04X:%04X", accessText(m->memType),
                      static_cast<unsigned long long>(m->memAddress), blockName(m, m->memAddress), unsigned(atCs),
                      unsigned(ip));
    } else if (m->stop == Stop::Interrupt) {
        if (m->interrupt == 0)
            std::snprintf(what, sizeof what, "division overflow at %04X:%04X", unsigned(atCs), unsigned(ip));
        else
            std::snprintf(what, sizeof what, "interrupt %02Xh at %04X:%04X", m->interrupt, unsigned(atCs),
                          unsigned(ip));
    } else if (err == UC_ERR_INSN_INVALID) {
        std::snprintf(what, sizeof what, "invalid instruction at %04X:%04X", unsigned(atCs), unsigned(ip));
    } else if (err != UC_ERR_OK) {
        std::snprintf(what, sizeof what, "%s at %04X:%04X", unicorn().strerror(err), unsigned(atCs), unsigned(ip));
    } else if (why == FIRED_PUMP) {
        std::snprintf(what, sizeof what, "left real mode near %04X:%04X", unsigned(atCs), unsigned(ip));
    } else {
        std::snprintf(what, sizeof what, "stopped at %04X:%04X without returning", unsigned(atCs), unsigned(ip));
    }
    reportFault(what);
    return false;
}

bool UnicornCpu::end(OwnCodeModule* m)
{
    {
        std::lock_guard<std::mutex> lock(mu);
        generationOn = false;
    }
    if (modules.count(m))
        m->ready = false;
    const bool kept = !givenUp;
    givenUp = false;
    return kept;
}

// Unicorn keeps a little memory for good when a module writes to the block its code lives
// in; that is the library's, so the leak checker of sanitizer builds lets it be. Weak, so
// that a program with suppressions of its own keeps them. The name is the one the
// sanitizer runtime looks for.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libunicorn.so\n";
}

// The own-code processor the programs install: a child process (forked on first need) runs
// a UnicornCpu over copies of the planes, the table and the module blocks kept in memory
// shared with it, one round trip per generation, so an emulator that aborts or hangs takes
// only the child down. The child holds nothing it does not need: after start-up it runs
// under a seccomp filter that lets it use its channel, memory, threads and time and
// nothing else (no files, no new processes), with no new privileges and a capped address
// space; whatever else it tries kills it. The modules it hands out are its own handles,
// each keeping a copy of its block; begin and callRow only note the generation, end runs
// it in the child and shows here the messages and halt requests collected there. While a
// generation is waited for past GENERATION_QUIET_MS, generationWait is called between
// polls; when it gives the generation up the child is ended and the world keeps its
// cells. When the child is lost the run halts with a message and the world keeps its
// cells; the next generation of any of its modules starts a fresh child and binds the
// module again (a module that cannot be bound again halts the run with a message each
// time).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/owncodecpu.h"

struct IsolatedCpuShared;  // the memory shared with the child
struct IsolatedCpuReply;   // one answer of the child
struct IsolatedCpuCall;    // one row call noted for the child

class IsolatedOwnCodeCpu : public OwnCodeCpu {
public:
    // How much longer than the module's budget one request may take before the child
    // counts as hung and is killed: the emulator stops a module itself, this is the last
    // resort, with room for a busy machine (the budget is processor time).
    static constexpr int REPLY_MARGIN_MS = 2000;
    static constexpr int REPLY_BUDGET_FACTOR = 3;

    // budgetMs goes to the child's UnicornCpu (0: the default); replyTimeoutMs 0 means
    // REPLY_BUDGET_FACTOR times the budget plus REPLY_MARGIN_MS.
    explicit IsolatedOwnCodeCpu(uint32_t budgetMs = DEFAULT_MODULE_BUDGET_MS, int replyTimeoutMs = 0);
    // Ends and reaps the child; uninstall it first.
    ~IsolatedOwnCodeCpu() override;
    IsolatedOwnCodeCpu(const IsolatedOwnCodeCpu&) = delete;
    IsolatedOwnCodeCpu& operator=(const IsolatedOwnCodeCpu&) = delete;

    OwnCodeModule* makeExecutable(uint8_t* block, size_t blockSize) override;
    void release(OwnCodeModule* module) override;
    bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) override;
    bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) override;
    bool end(OwnCodeModule* module) override;

    // The running child's process id, 0 when there is none.
    pid_t childPid() const { return child; }

    // For tests of the child's sandbox: a function the child runs before every generation,
    // after its filter is in place. Set it before the child starts.
    static void setChildProbe(void (*probe)());

private:
    struct Handle;
    enum class Exchange { Ok, Gone, TimedOut, GivenUp };

    bool startChild();
    Exchange exchange(uint32_t op, uint32_t id, uint32_t size, uint32_t callCount, IsolatedCpuReply& reply);
    // Reaps the child after a failed exchange and marks its modules dead; cause says why.
    void loseChild(Exchange how, char* cause, size_t causeSize);
    // Runs the calls noted since begin in the child; false when one of them failed.
    bool runCalls();
    void keepRowsFrom(size_t firstCall);
    // Binds a module of a lost child in a fresh one; false when that fails.
    bool rebind(Handle* h);
    // Asks the child to make a module of the block; the child's number for it, 0 on failure.
    uint32_t make(const uint8_t* block, size_t blockSize);
    Handle* find(OwnCodeModule* module);

    uint32_t budget;
    int timeoutMs;
    bool running = false;  // a generation is being waited for
    bool givenUp = false;  // and it was given up
    IsolatedCpuShared* shared = nullptr;
    int sock = -1;
    pid_t child = 0;
    uint64_t childSerial = 0;  // counts the children started; each handle notes its own
    std::map<OwnCodeModule*, std::unique_ptr<Handle>> handles;

    // The generation being noted.
    Handle* active = nullptr;
    uint8_t* oldPlane = nullptr;
    uint8_t* newPlane = nullptr;
    const uint8_t* table = nullptr;
    std::vector<IsolatedCpuCall> calls;
};

// The own-code processor the programs install: a child process (forked on first need) runs
// a UnicornCpu over copies of the planes, the table and the module blocks kept in memory
// shared with it, one round trip per generation, so an emulator that aborts or hangs takes
// only the child down. The modules it hands out are its own handles; begin and callRow only
// note the generation, end runs it in the child and shows here the messages and halt
// requests collected there. When the child is lost the run halts with a message, the world
// keeps its cells, that child's modules fail cleanly from then on and the next module made
// gets a fresh child.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/owncodecpu.h"
#include "platform/unicorn/unicorncpu.h"

struct IsolatedCpuShared;  // the memory shared with the child
struct IsolatedCpuReply;   // one answer of the child
struct IsolatedCpuCall;    // one row call noted for the child

class IsolatedOwnCodeCpu : public OwnCodeCpu {
public:
    // How long one request (a whole generation at most) may take before the child counts
    // as hung and is killed.
    static constexpr int DEFAULT_REPLY_TIMEOUT_MS = 10000;

    // blockBudget goes to the child's UnicornCpu.
    explicit IsolatedOwnCodeCpu(uint64_t blockBudget = UnicornCpu::DEFAULT_BLOCK_BUDGET,
                                int replyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS);
    // Ends and reaps the child; uninstall it first.
    ~IsolatedOwnCodeCpu() override;
    IsolatedOwnCodeCpu(const IsolatedOwnCodeCpu&) = delete;
    IsolatedOwnCodeCpu& operator=(const IsolatedOwnCodeCpu&) = delete;

    OwnCodeModule* makeExecutable(uint8_t* block, size_t blockSize) override;
    void release(OwnCodeModule* module) override;
    bool begin(OwnCodeModule* module, uint8_t* oldPlane, uint8_t* newPlane, const uint8_t* table) override;
    bool callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl) override;
    void end(OwnCodeModule* module) override;

    // The running child's process id, 0 when there is none.
    pid_t childPid() const { return child; }

private:
    struct Handle;
    enum class Exchange { Ok, Gone, TimedOut };

    bool startChild();
    Exchange exchange(uint32_t op, uint32_t id, uint32_t size, uint32_t callCount, IsolatedCpuReply& reply);
    // Reaps the child after a failed exchange and marks its modules dead; cause says why.
    void loseChild(Exchange how, char* cause, size_t causeSize);
    // Runs the calls noted since begin in the child; false when one of them failed.
    bool runCalls();
    void keepRowsFrom(size_t firstCall);
    // Tells the user once that a module's child is gone, and halts the run.
    void reportLost(Handle* h);
    Handle* find(OwnCodeModule* module);

    uint64_t budget;
    int timeoutMs;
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

#include "platform/unicorn/isolatedcpu.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/plane.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "platform/unicorn/unicorncpu.h"
#include "platform/unicorn/unicornlib.h"

namespace {

constexpr size_t SPAN = 65536;         // a plane, the table, the largest module block
constexpr size_t IMAGE_OFFSET = 256;   // the zero bytes ahead of a module image
constexpr uint32_t MAX_CALLS = 4096;   // row calls sent at once; a generation has 200
constexpr size_t EVENT_BYTES = 16384;  // messages collected in the child for one request
constexpr size_t MAX_TEXT = 2048;
constexpr uint32_t MAX_REPLAYED_HOOKS = 16;

enum Op : uint32_t { OP_MAKE = 1, OP_RELEASE, OP_RUN, OP_EXIT };
enum Status : uint32_t { ST_FAILED = 0, ST_OK = 1 };
enum EventKind : uint8_t { EV_MESSAGE = 1, EV_DIAGNOSTIC = 2 };

// An event: kind, icon, text length, caption length (NO_CAPTION: none), text, caption.
constexpr size_t EVENT_HEAD = 6;
constexpr uint16_t NO_CAPTION = 0xFFFF;

struct Request {
    uint32_t op;
    uint32_t id;
    uint32_t size;       // OP_MAKE: bytes staged in the block area
    uint32_t callCount;  // OP_RUN: calls staged in the call list
};

}  // namespace

struct IsolatedCpuCall {
    uint16_t bp;
    uint16_t di;
    uint8_t cl;
};

// One region mapped before the fork; the parent fills it, the child runs in it.
struct IsolatedCpuShared {
    uint8_t oldPlane[SPAN];
    uint8_t newPlane[SPAN];
    uint8_t table[SPAN];
    uint8_t block[SPAN];
    IsolatedCpuCall calls[MAX_CALLS];
    uint8_t events[EVENT_BYTES];
};

struct IsolatedCpuReply {
    uint32_t status = ST_FAILED;  // OP_RUN: whether begin succeeded
    uint32_t id = 0;              // OP_MAKE: the child's number for the module
    uint32_t callsDone = 0;       // OP_RUN: calls that returned cleanly, in order
    uint32_t halts = 0;
    uint32_t slapdashes = 0;
    uint32_t invalidates = 0;
    uint32_t eventBytes = 0;
};

struct IsolatedOwnCodeCpu::Handle {
    uint32_t id = 0;
    uint64_t child = 0;          // the serial of the child that made it
    bool dead = false;           // that child is gone
    bool releaseAsked = false;   // released while its generation was waited for
    std::vector<uint8_t> block;  // to bind it again in another child
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KINETA_HAS_SANITIZER 1
#endif
#endif
#ifndef KINETA_HAS_SANITIZER
#define KINETA_HAS_SANITIZER 0
#endif

namespace {

void (*childProbe)() = nullptr;

// Address space the child may add to what it has when its filter goes on: the emulator
// reserves about 1 GiB of translation buffer per module it runs, and the child holds one
// module at a time (two while the program swaps them).
constexpr rlim_t CHILD_SPARE_ADDRESS_SPACE = rlim_t(5) << 29;  // 2.5 GiB

// What the child has mapped now, from /proc (read before the filter shuts files out).
rlim_t mappedNow()
{
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    unsigned long long pages = std::strtoull(text, nullptr, 10);
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// The child's sandbox: no new privileges, a capped address space, no core file, and a
// filter that kills the process on every system call the round trip does not need. Its
// channel is the socket, standard error is for the emulator's last words; threads (the
// emulator's watchdog) may be made, processes may not.
bool enterSandbox(int sock)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (const rlim_t now = mappedNow()) {
        const rlimit as{now + CHILD_SPARE_ADDRESS_SPACE, now + CHILD_SPARE_ADDRESS_SPACE};
        if (setrlimit(RLIMIT_AS, &as) != 0)
            return false;
    }

    scmp_filter_ctx f = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!f)
        return false;
    bool ok = true;
    auto allow = [&](int call) { ok = ok && seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 0) == 0; };
    auto allowOn = [&](int call, unsigned arg, scmp_datum_t value) {
        ok = ok && seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 1, SCMP_CMP(arg, SCMP_CMP_EQ, value)) == 0;
    };
    const scmp_datum_t channel = scmp_datum_t(sock);
    for (int call : {SCMP_SYS(recvfrom), SCMP_SYS(sendto), SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(read)})
        allowOn(call, 0, channel);
    allowOn(SCMP_SYS(write), 0, STDERR_FILENO);
    allowOn(SCMP_SYS(writev), 0, STDERR_FILENO);
    for (int call : {SCMP_SYS(futex),
                     SCMP_SYS(mmap),
                     SCMP_SYS(munmap),
                     SCMP_SYS(mprotect),
                     SCMP_SYS(mremap),
                     SCMP_SYS(madvise),
                     SCMP_SYS(brk),
                     SCMP_SYS(set_robust_list),
                     SCMP_SYS(rseq),
                     SCMP_SYS(rt_sigprocmask),
                     SCMP_SYS(rt_sigaction),
                     SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack),
                     SCMP_SYS(nanosleep),
                     SCMP_SYS(clock_nanosleep),
                     SCMP_SYS(clock_gettime),
                     SCMP_SYS(gettimeofday),
                     SCMP_SYS(sched_yield),
                     SCMP_SYS(getpid),
                     SCMP_SYS(gettid),
                     SCMP_SYS(restart_syscall),
                     SCMP_SYS(exit),
                     SCMP_SYS(exit_group)})
        allow(call);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || KINETA_HAS_SANITIZER
    // A sanitizer's runtime checks memory through a pipe of its own and writes its reports;
    // still no files and no processes.
    for (int call : {SCMP_SYS(pipe2), SCMP_SYS(pipe), SCMP_SYS(close), SCMP_SYS(read), SCMP_SYS(write),
                     SCMP_SYS(sched_getaffinity), SCMP_SYS(prlimit64), SCMP_SYS(getrlimit), SCMP_SYS(sched_yield)})
        allow(call);
#endif
    // abort() signals this process only.
    allowOn(SCMP_SYS(tgkill), 0, scmp_datum_t(getpid()));
    // Threads only: a clone without CLONE_THREAD would be a new process. clone3 hides its
    // flags from the filter; said to be missing, the C library falls back to clone.
    ok = ok &&
         seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                          SCMP_CMP(0, SCMP_CMP_MASKED_EQ, scmp_datum_t(CLONE_THREAD), scmp_datum_t(CLONE_THREAD))) == 0;
    ok = ok && seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_load(f) == 0;
    seccomp_release(f);
    return ok;
}

// In the child: what the emulator would show or ask of the program, kept for the reply.
class Collector : public MessageSink, public ShellHooks {
public:
    explicit Collector(IsolatedCpuShared* s) : shared(s) {}
    void start()
    {
        reply = IsolatedCpuReply{};
        used = 0;
    }
    void message(const char* text, const char* caption, MessageIcon icon) override
    {
        put(EV_MESSAGE, icon, text, caption);
    }
    void diagnostic(const char* text) override { put(EV_DIAGNOSTIC, MessageIcon::None, text, nullptr); }
    void slapdash() override { ++reply.slapdashes; }
    void invalidate() override { ++reply.invalidates; }
    void halt() override { ++reply.halts; }

    IsolatedCpuReply reply;

private:
    void put(EventKind kind, MessageIcon icon, const char* text, const char* caption)
    {
        const uint16_t textLen = uint16_t(text ? strnlen(text, MAX_TEXT) : 0);
        const uint16_t captionLen = uint16_t(caption ? strnlen(caption, MAX_TEXT) : 0);
        const size_t need = EVENT_HEAD + textLen + captionLen;
        // A generation brings a message or two; a flood past the area is dropped.
        if (used + need > EVENT_BYTES)
            return;
        uint8_t* p = shared->events + used;
        const uint16_t captionField = caption ? captionLen : NO_CAPTION;
        p[0] = kind;
        p[1] = uint8_t(icon);
        std::memcpy(p + 2, &textLen, 2);
        std::memcpy(p + 4, &captionField, 2);
        if (textLen)
            std::memcpy(p + EVENT_HEAD, text, textLen);
        if (captionLen)
            std::memcpy(p + EVENT_HEAD + textLen, caption, captionLen);
        used += need;
        reply.eventBytes = uint32_t(used);
    }

    IsolatedCpuShared* shared;
    size_t used = 0;
};

void closeFrom(unsigned first, unsigned last)
{
    if (first > last)
        return;
    if (close_range(first, last, 0) == 0)
        return;
    const long most = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= long(last) && fd < (most > 0 ? most : 1024); ++fd)
        close(int(fd));
}

// A path that calls exit() would run the parent's exit handlers (test reports, a
// fuzzer's crash record) in here; this one runs first and leaves at once.
void leaveAtOnce() { _exit(3); }

[[noreturn]] void childMain(int sock, IsolatedCpuShared* shared, uint32_t budget, pid_t parent)
{
    // Go with the program even if it never says goodbye.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    // An emulator abort leaves no core file behind.
    prctl(PR_SET_DUMPABLE, 0);
    // The parent's crash handlers are not ours: a fault in here just ends this process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::atexit(leaveAtOnce);

    // Only the socket and standard error (the emulator's own last words) stay open.
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull >= 0) {
        dup2(devNull, 0);
        dup2(devNull, 1);
    }
    closeFrom(3, unsigned(sock) - 1);
    closeFrom(unsigned(sock) + 1, ~0u);
    // The emulator's library is opened while files still can be.
    unicornLib();
    if (!enterSandbox(sock))
        _exit(4);

    Collector collector(shared);
    setMessageSink(&collector);
    setShellHooks(&collector);
    setOwnCodeCpu(nullptr);
    UnicornCpu cpu(budget);
    std::vector<OwnCodeModule*> modules;  // by id - 1
    std::vector<uint32_t> freeIds;

    for (;;) {
        Request rq;
        ssize_t n;
        do
            n = recv(sock, &rq, sizeof rq, 0);
        while (n < 0 && errno == EINTR);
        if (n != ssize_t(sizeof rq) || rq.op == OP_EXIT)
            _exit(0);
        collector.start();
        IsolatedCpuReply& reply = collector.reply;
        OwnCodeModule* m = rq.id >= 1 && rq.id <= modules.size() ? modules[rq.id - 1] : nullptr;
        switch (rq.op) {
        case OP_MAKE:
            if (rq.size <= SPAN) {
                if (OwnCodeModule* made = cpu.makeExecutable(shared->block, rq.size)) {
                    if (freeIds.empty()) {
                        modules.push_back(made);
                        reply.id = uint32_t(modules.size());
                    } else {
                        reply.id = freeIds.back();
                        freeIds.pop_back();
                        modules[reply.id - 1] = made;
                    }
                    reply.status = ST_OK;
                }
            }
            break;
        case OP_RELEASE:
            if (m) {
                cpu.release(m);
                modules[rq.id - 1] = nullptr;
                freeIds.push_back(rq.id);
            }
            reply.status = ST_OK;
            break;
        case OP_RUN:
            if (childProbe)
                childProbe();
            // The driver's sweep: stop at the first call that fails; no end without begin.
            if (m && cpu.begin(m, shared->oldPlane, shared->newPlane, shared->table)) {
                reply.status = ST_OK;
                const uint32_t count = std::min(rq.callCount, MAX_CALLS);
                while (reply.callsDone < count) {
                    const IsolatedCpuCall& c = shared->calls[reply.callsDone];
                    if (!cpu.callRow(m, c.bp, c.di, c.cl))
                        break;
                    ++reply.callsDone;
                }
                cpu.end(m);
            }
            break;
        default: break;
        }
        // A failed send means the parent is gone; the next recv ends the loop.
        send(sock, &reply, sizeof reply, MSG_NOSIGNAL);
    }
}

// Waits for a child that is dead or about to be; false when it could not be waited for.
bool reap(pid_t pid, int& status)
{
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Shows here what the child collected, in its order; the region is read once and checked,
// as the child may have been left in any state by the module it ran.
void replay(const IsolatedCpuShared* shared, const IsolatedCpuReply& reply)
{
    const size_t total = std::min<size_t>(reply.eventBytes, EVENT_BYTES);
    const std::string events(reinterpret_cast<const char*>(shared->events), total);
    size_t at = 0;
    while (at + EVENT_HEAD <= total) {
        const uint8_t kind = uint8_t(events[at]);
        const uint8_t icon = uint8_t(events[at + 1]);
        uint16_t textLen, captionField;
        std::memcpy(&textLen, events.data() + at + 2, 2);
        std::memcpy(&captionField, events.data() + at + 4, 2);
        const bool hasCaption = captionField != NO_CAPTION;
        const size_t captionLen = hasCaption ? captionField : 0;
        if (total - at - EVENT_HEAD < size_t(textLen) + captionLen)
            break;
        const std::string text = events.substr(at + EVENT_HEAD, textLen);
        const std::string caption = events.substr(at + EVENT_HEAD + textLen, captionLen);
        if (kind == EV_MESSAGE)
            showMessage(text.c_str(), hasCaption ? caption.c_str() : nullptr,
                        icon == uint8_t(MessageIcon::None) ? MessageIcon::None : MessageIcon::Error);
        else if (kind == EV_DIAGNOSTIC)
            diagnostic(text.c_str());
        at += EVENT_HEAD + textLen + captionLen;
    }
    for (uint32_t i = 0; i < std::min(reply.slapdashes, MAX_REPLAYED_HOOKS); ++i)
        slapdash();
    for (uint32_t i = 0; i < std::min(reply.invalidates, MAX_REPLAYED_HOOKS); ++i)
        invalidateMain();
    for (uint32_t i = 0; i < std::min(reply.halts, MAX_REPLAYED_HOOKS); ++i)
        halt();
}

}  // namespace

IsolatedOwnCodeCpu::IsolatedOwnCodeCpu(uint32_t budgetMs, int replyTimeoutMs)
    : budget(budgetMs ? budgetMs : DEFAULT_MODULE_BUDGET_MS),
      timeoutMs(replyTimeoutMs > 0
                    ? replyTimeoutMs
                    : int(std::min<int64_t>(int64_t(budget) * REPLY_BUDGET_FACTOR + REPLY_MARGIN_MS, INT32_MAX / 2)))
{
    calls.reserve(MAX_CALLS);
}

void IsolatedOwnCodeCpu::setChildProbe(void (*probe)()) { childProbe = probe; }

IsolatedOwnCodeCpu::~IsolatedOwnCodeCpu()
{
    if (child) {
        const Request rq{OP_EXIT, 0, 0, 0};
        send(sock, &rq, sizeof rq, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(sock);
        // It leaves on the request or on the closed socket; one that does not is killed.
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 1000 && !gone; ++i) {
            const pid_t r = waitpid(child, &status, WNOHANG);
            if (r == child || (r < 0 && errno != EINTR))
                gone = true;
            else
                usleep(1000);
        }
        if (!gone) {
            kill(child, SIGKILL);
            reap(child, status);
        }
    }
    if (shared)
        munmap(shared, sizeof *shared);
}

IsolatedOwnCodeCpu::Handle* IsolatedOwnCodeCpu::find(OwnCodeModule* module)
{
    auto it = handles.find(module);
    return it == handles.end() ? nullptr : it->second.get();
}

bool IsolatedOwnCodeCpu::startChild()
{
    if (!shared) {
        void* p = mmap(nullptr, sizeof(IsolatedCpuShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        shared = static_cast<IsolatedCpuShared*>(p);
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        childMain(fds[1], shared, budget, parent);
    }
    close(fds[1]);
    sock = fds[0];
    child = pid;
    ++childSerial;
    return true;
}

IsolatedOwnCodeCpu::Exchange IsolatedOwnCodeCpu::exchange(uint32_t op, uint32_t id, uint32_t size, uint32_t callCount,
                                                          IsolatedCpuReply& reply)
{
    if (sock < 0)
        return Exchange::Gone;
    const Request rq{op, id, size, callCount};
    ssize_t n;
    do
        n = send(sock, &rq, sizeof rq, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof rq))
        return Exchange::Gone;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    Clock::time_point deadline = sent + std::chrono::milliseconds(timeoutMs);
    // Only a generation keeps the program waiting long enough to need the pump.
    Clock::time_point pumpAt = sent + std::chrono::milliseconds(GENERATION_QUIET_MS);
    const bool pumps = op == OP_RUN;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point until = pumps ? std::min(deadline, pumpAt) : deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd p{sock, POLLIN, 0};
        const int r = poll(&p, 1, int(std::max<long long>(left, 0) + 1));
        if (r > 0)
            break;
        if (r < 0 && errno != EINTR)
            return Exchange::Gone;
        if (r != 0)
            continue;
        if (Clock::now() >= deadline)
            return Exchange::TimedOut;
        if (pumps && Clock::now() >= pumpAt) {
            // Time spent in the program's own work does not count against the child.
            const Clock::time_point t0 = Clock::now();
            const bool goOn = generationWait() && !(active && active->releaseAsked);
            deadline += Clock::now() - t0;
            if (!goOn)
                return Exchange::GivenUp;
            pumpAt = Clock::now() + std::chrono::milliseconds(GENERATION_PUMP_MS);
        }
    }
    IsolatedCpuReply got;
    do
        n = recv(sock, &got, sizeof got, 0);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof got))
        return Exchange::Gone;
    reply = got;
    return Exchange::Ok;
}

void IsolatedOwnCodeCpu::loseChild(Exchange how, char* cause, size_t causeSize)
{
    if (child <= 0) {
        std::snprintf(cause, causeSize, "lost");
        return;
    }
    // Killed first, so the wait below ends whatever state the child was left in; one that
    // already died keeps its own cause.
    kill(child, SIGKILL);
    close(sock);
    sock = -1;
    int status = 0;
    const bool reaped = reap(child, status);
    if (how == Exchange::TimedOut) {
        if (timeoutMs % 1000 == 0)
            std::snprintf(cause, causeSize, "no answer within %d s", timeoutMs / 1000);
        else
            std::snprintf(cause, causeSize, "no answer within %d ms", timeoutMs);
    } else if (reaped && WIFSIGNALED(status)) {
        std::snprintf(cause, causeSize, "signal %d, %s", WTERMSIG(status), strsignal(WTERMSIG(status)));
    } else if (reaped && WIFEXITED(status)) {
        std::snprintf(cause, causeSize, "exit status %d", WEXITSTATUS(status));
    } else {
        std::snprintf(cause, causeSize, "lost");
    }
    child = 0;
    for (auto& entry : handles)
        if (entry.second->child == childSerial)
            entry.second->dead = true;
}

uint32_t IsolatedOwnCodeCpu::make(const uint8_t* block, size_t blockSize)
{
    // A child that died since it last answered is replaced, quietly: nothing was running.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!child && !startChild())
            return 0;
        std::memcpy(shared->block, block, blockSize);
        IsolatedCpuReply reply;
        const Exchange how = exchange(OP_MAKE, 0, uint32_t(blockSize), 0, reply);
        if (how == Exchange::Ok) {
            replay(shared, reply);
            return reply.status == ST_OK ? reply.id : 0;
        }
        char cause[128];
        loseChild(how, cause, sizeof cause);
    }
    return 0;
}

OwnCodeModule* IsolatedOwnCodeCpu::makeExecutable(uint8_t* block, size_t blockSize)
{
    // Never while a generation is waited for: the channel is busy.
    if (!block || blockSize < IMAGE_OFFSET || blockSize > SPAN || running)
        return nullptr;
    const uint32_t id = make(block, blockSize);
    if (!id)
        return nullptr;
    auto h = std::make_unique<Handle>();
    h->id = id;
    h->child = childSerial;
    h->block.assign(block, block + blockSize);
    // The handle is only ever compared and looked up, never used as the emulator's own
    // module record, which lives in the child.
    auto* key = reinterpret_cast<OwnCodeModule*>(h.get());
    handles.emplace(key, std::move(h));
    return key;
}

bool IsolatedOwnCodeCpu::rebind(Handle* h)
{
    const uint32_t id = make(h->block.data(), h->block.size());
    if (!id)
        return false;
    h->id = id;
    h->child = childSerial;
    h->dead = false;
    return true;
}

void IsolatedOwnCodeCpu::release(OwnCodeModule* module)
{
    auto it = handles.find(module);
    if (it == handles.end())
        return;
    Handle* h = it->second.get();
    // Its generation is being waited for: it goes when the wait is over.
    if (running && active == h) {
        h->releaseAsked = true;
        return;
    }
    if (active == h) {
        active = nullptr;
        calls.clear();
    }
    if (!h->dead && child && h->child == childSerial) {
        IsolatedCpuReply reply;
        const Exchange how = exchange(OP_RELEASE, h->id, 0, 0, reply);
        if (how == Exchange::Ok) {
            replay(shared, reply);
        } else {
            // Nothing was running: the other modules of that child report when next run.
            char cause[128];
            loseChild(how, cause, sizeof cause);
        }
    }
    handles.erase(it);
}

bool IsolatedOwnCodeCpu::begin(OwnCodeModule* module, uint8_t* oldp, uint8_t* newp, const uint8_t* tab)
{
    Handle* h = find(module);
    // A generation begun and never ended is dropped.
    active = nullptr;
    calls.clear();
    if (!h || running)
        return false;
    if (!oldp || !newp || !tab || oldp == newp)
        return false;
    // The child that held it is gone: a fresh one binds it again.
    if (h->dead && !rebind(h)) {
        showMessage("The user evaluator module could not be bound again after the emulator stopped; the run is "
                    "halted.");
        halt();
        return false;
    }
    active = h;
    givenUp = false;
    oldPlane = oldp;
    newPlane = newp;
    table = tab;
    return true;
}

bool IsolatedOwnCodeCpu::callRow(OwnCodeModule* module, uint16_t bp, uint16_t di, uint8_t cl)
{
    if (!active || find(module) != active)
        return false;
    // More calls than the list holds: the ones so far run now, and a failure among them
    // stops the sweep here as it would have in place.
    if (calls.size() == MAX_CALLS && !runCalls()) {
        active = nullptr;
        return false;
    }
    calls.push_back({bp, di, cl});
    return true;
}

bool IsolatedOwnCodeCpu::end(OwnCodeModule* module)
{
    if (active && find(module) == active)
        runCalls();
    active = nullptr;
    calls.clear();
    const bool kept = !givenUp;
    givenUp = false;
    return kept;
}

void IsolatedOwnCodeCpu::keepRowsFrom(size_t firstCall)
{
    // The driver keeps the cells of the rows from a failed call on; it learns of the
    // failure only after its sweep here, so that is done for it. A call's BP is its row.
    for (size_t i = firstCall; i < calls.size(); ++i) {
        const size_t at = calls[i].bp;
        if (at + WORLD_W <= SPAN)
            std::memcpy(newPlane + at, oldPlane + at, WORLD_W);
    }
}

bool IsolatedOwnCodeCpu::runCalls()
{
    Handle* h = active;
    const uint32_t count = uint32_t(calls.size());
    std::memcpy(shared->oldPlane, oldPlane, SPAN);
    std::memcpy(shared->newPlane, newPlane, SPAN);
    std::memcpy(shared->table, table, SPAN);
    if (count)
        std::memcpy(shared->calls, calls.data(), count * sizeof(IsolatedCpuCall));

    IsolatedCpuReply reply;
    running = true;
    const Exchange how = exchange(OP_RUN, h->id, 0, count, reply);
    running = false;
    if (h->releaseAsked) {
        // Released while it ran: nothing of this generation is kept.
        char cause[128];
        if (how != Exchange::Ok) {
            loseChild(how, cause, sizeof cause);
        } else {
            replay(shared, reply);
            IsolatedCpuReply released;
            const Exchange again = exchange(OP_RELEASE, h->id, 0, 0, released);
            if (again == Exchange::Ok)
                replay(shared, released);
            else
                loseChild(again, cause, sizeof cause);
        }
        handles.erase(reinterpret_cast<OwnCodeModule*>(h));
        active = nullptr;
        calls.clear();
        givenUp = true;
        return false;
    }
    if (how != Exchange::Ok) {
        char cause[128];
        loseChild(how, cause, sizeof cause);
        keepRowsFrom(0);
        calls.clear();
        if (how == Exchange::GivenUp) {
            // The run was stopped meanwhile: the world stays, the module comes back next time.
            givenUp = true;
            return false;
        }
        if (how == Exchange::TimedOut)
            showMessagef("The user evaluator module hung the emulator (%s); the emulator was stopped and the run is "
                         "halted.",
                         cause);
        else
            showMessagef("The user evaluator module crashed the emulator (%s); the run is halted.", cause);
        halt();
        return false;
    }
    // Both planes: the module may write its scratch and stack in the old one too.
    std::memcpy(oldPlane, shared->oldPlane, SPAN);
    std::memcpy(newPlane, shared->newPlane, SPAN);
    const uint32_t done = reply.status == ST_OK ? std::min(reply.callsDone, count) : 0;
    keepRowsFrom(done);
    calls.clear();
    replay(shared, reply);
    return reply.status == ST_OK && done == count;
}

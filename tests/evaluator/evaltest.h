// Shared pieces of the evaluator tests: aligned planes, files, the calls the test plug-ins
// report, and an own-code processor installed for a test's lifetime.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "platform/unicorn/isolatedcpu.h"
#include "platform/unicorn/unicorncpu.h"

// One 65536-byte plane or table, zero-filled.
struct Block {
    Block() : bytes(static_cast<uint8_t*>(std::calloc(65536, 1))) {}
    ~Block() { std::free(bytes); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data() { return bytes; }
    uint8_t& operator[](size_t i) { return bytes[i]; }
    uint8_t* bytes;
};

inline void fillRandom(uint8_t* p, size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(gen());
}

std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// A fresh directory under the build tree for one test's files.
std::string scratchDir(const std::string& name);

// One call a test plug-in reported.
struct PluginCall {
    std::string entry;
    uint32_t context;
    int64_t args[6];
};
std::vector<PluginCall>& pluginCalls();

// Installs an own-code processor (the in-process or the isolated one), counting hooks and
// a message recorder for its lifetime.
template <class Cpu>
struct BasicSandbox {
    // The arguments go to the processor.
    template <class... Args>
    explicit BasicSandbox(Args... args)
        : cpu(args...), previousCpu(setOwnCodeCpu(&cpu)), previousHooks(setShellHooks(&hooks))
    {
    }
    ~BasicSandbox()
    {
        setShellHooks(previousHooks);
        setOwnCodeCpu(previousCpu);
    }
    Cpu cpu;
    OwnCodeCpu* previousCpu;
    CountingShellHooks hooks;
    ShellHooks* previousHooks;
    RecordingMessageSink messages;
};
using SandboxFixture = BasicSandbox<UnicornCpu>;

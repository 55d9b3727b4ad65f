// Shared pieces of the display tests: a scratch directory per test, whole-file helpers,
// and a fixture that puts the global objects' display state back to the start.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const void* data, size_t n)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(n));
}

inline void writeFile(const std::string& path, const std::string& text) { writeFile(path, text.data(), text.size()); }

inline void writeFile(const std::string& path, const Bytes& bytes) { writeFile(path, bytes.data(), bytes.size()); }

// A small deterministic generator so that failures repeat.
struct TestRandom {
    uint32_t s;
    explicit TestRandom(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kineta-display-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        previousHooks = setShellHooks(&hooks);
        resetPalette();
        ascreen.createPalette();
        resetWorldMode();
        if (amap.pophfile())
            amap.pophist(nullptr);
        amap.sethisto(False);
        ascreen.pophistfreq = 0;
        ascreen.popdumpgen = 0;
        clearWorld();
    }

    void TearDown() override
    {
        if (amap.pophfile())
            amap.pophist(nullptr);
        setShellHooks(previousHooks);
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void clearWorld() { std::fill(amap.oldv(), amap.oldv() + PLANE_SIZE, uint8_t(0)); }

    // Random plane bytes in every visible cell; the border stays 0.
    static void randomWorld(uint32_t seed)
    {
        TestRandom r(seed);
        clearWorld();
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                amap.oldv()[cellOffset(x, y)] = uint8_t(r.next() >> 7);
    }

    static void randomPalette(uint32_t seed)
    {
        TestRandom r(seed);
        for (auto& e : vgapal)
            for (auto& c : e)
                c = uint8_t(r.next() % 64);
    }

    std::string dir;
    CountingShellHooks hooks;
    ShellHooks* previousHooks = nullptr;
    RecordingMessageSink messages;
};

// Runs body in a child process whose files may grow to at most limit bytes (a write
// beyond fails as on a full disk) and returns body's result, or -1 if the child died.
template <typename Body>
int runWithFileSizeLimit(rlim_t limit, Body body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Pieces shared by the own-code tests: a bound module as the rule object keeps it, the
// module files, a comparison of visible worlds, and the two processors every own-code
// behaviour is checked on.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "rules/ownc.h"
#include "engine/plane.h"
#include "evaltest.h"

// The block (256 zero bytes, then the image) and its executable view.
struct Module {
    Module(OwnCodeCpu& cpu, const std::vector<uint8_t>& image) : cpu(cpu), block(256 + image.size(), 0)
    {
        std::memcpy(block.data() + 256, image.data(), image.size());
        entry = cpu.makeExecutable(block.data(), block.size());
    }
    ~Module() { cpu.release(entry); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    void run(uint8_t* oldp, uint8_t* newp, const uint8_t* table, bool wrap, int16_t aux = 0)
    {
        OWNC(oldp, newp, table, entry, block.data() + 256, wrap ? True : False, aux);
    }
    OwnCodeCpu& cpu;
    std::vector<uint8_t> block;
    OwnCodeModule* entry;
};

inline std::vector<uint8_t> moduleFile(const char* path)
{
    std::vector<uint8_t> image = readFile(path);
    EXPECT_FALSE(image.empty()) << path;
    return image;
}

inline bool sameVisibleWorld(const uint8_t* a, const uint8_t* b)
{
    for (int r = 1; r <= WORLD_H; ++r)
        if (std::memcmp(a + PLANE_ROW * r + 1, b + PLANE_ROW * r + 1, WORLD_W) != 0)
            return false;
    return true;
}

// The emulator in place and the one in a child process: the world, the messages and the
// halt requests must come out the same.
using Cpus = ::testing::Types<UnicornCpu, IsolatedOwnCodeCpu>;
struct CpuNames {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, UnicornCpu> ? "InProcess" : "Isolated";
    }
};

// Shared bits of the world tests: a scratch directory, whole-file helpers, a deterministic
// random world, and a fixture that puts the global map back to a known state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/palette.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "world/globals.h"
#include "world/map.h"

using Bytes = std::vector<uint8_t>;

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/kineta-world-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline Bytes readBytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& name, const Bytes& b)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline void writeText(const std::string& name, const std::string& s) { writeBytes(name, Bytes(s.begin(), s.end())); }

inline std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The whole 64 KB of a plane.
inline Bytes planeOf(const uint8_t* p) { return Bytes(p, p + PLANE_SIZE); }
// Rows 1..200 with their border columns.
inline Bytes visibleOf(const uint8_t* p) { return Bytes(p + VISIBLE_START, p + VISIBLE_START + VISIBLE_LEN); }

// Every byte of the visible world random (all eight planes), the border left alone.
inline void fillRandomCells(uint8_t* plane, uint32_t seed)
{
    std::mt19937 gen(seed);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            plane[cellOffset(x, y)] = uint8_t(gen());
}

inline bool borderIsZero(const uint8_t* p)
{
    for (int c = 0; c < PLANE_ROW; ++c)
        if (p[c] || p[size_t(PLANE_ROW) * 201 + size_t(c)])
            return false;
    for (int r = 1; r <= WORLD_H; ++r)
        if (p[size_t(PLANE_ROW) * size_t(r)] || p[size_t(PLANE_ROW) * size_t(r) + 321])
            return false;
    return true;
}

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (amap.pophfile())
            amap.pophist(nullptr);
        std::memset(amap.vec1, 0, PLANE_SIZE);
        std::memset(amap.vec2, 0, PLANE_SIZE);
        amap.oldvec = amap.vec1;
        amap.newvec = amap.vec2;
        amap.settorus(True);
        amap.sethtext(0, 0);
        amap.setvtext(0, 0);
        amap.setirand(0, 255);
        amap.histograph = False;
        resetWorldMode();
        resetPalette();
    }
    ScratchDir dir;
};

// A rule file with the identity table (every page one run of its own number), the given
// request records, the end code and the given trailing request bytes.
inline Bytes identityRuleFile(const Bytes& requests, const Bytes& trailing)
{
    Bytes b;
    for (int p = 0; p < 256; ++p)
        b.insert(b.end(), {2, 255, uint8_t(p)});
    b.insert(b.end(), requests.begin(), requests.end());
    b.push_back(6);
    b.insert(b.end(), trailing.begin(), trailing.end());
    return b;
}

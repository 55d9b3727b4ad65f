// Shared bits of the rule tests: a scratch directory, whole-file read and write, and a
// peer that reaches the evaluator fields, which only a loader would set otherwise.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rules/rule.h"

using Bytes = std::vector<uint8_t>;

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/kineta-rules-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        return out;
    }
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

inline Bytes tableOf(const rule& r) { return Bytes(r.ltab(), r.ltab() + rule::TABLE_SIZE); }

struct ruleTestPeer {
    // Binds a module image the way a loader leaves it: calloc'ed block, image at 256.
    static void bindModule(rule& r, const Bytes& image)
    {
        r.ocodeb = static_cast<uint8_t*>(std::calloc(image.size() + 256, 1));
        r.ocodep = r.ocodeb + 256;
        std::copy(image.begin(), image.end(), r.ocodep);
        r.ocodesize = int16_t(image.size());
    }
    static void bindLibrary(rule& r, const char* name, uint32_t context, rule::evalUpdateProc update,
                            rule::evalTermProc term)
    {
        r.evaluator = dlopen(nullptr, RTLD_NOW);  // the program itself: a real handle, harmless to close
        std::snprintf(r.ocodereq, sizeof r.ocodereq, "%s", name);
        r.evalContext = context;
        r.evalUpdate = update;
        r.evalTerm = term;
    }
};

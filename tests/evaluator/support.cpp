/*
 * File helpers for the evaluator tests, and one process-wide list that evaluatorTestRecord appends
 * to and pluginCalls hands out.
 */
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "evaltest.h"

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that can't be opened yields an empty vector, just as an empty file does.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string scratchDir(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(KINETA_BINARY_DIR) / "tests" / "evaluator" / "scratch" /
                                      name;
    // Clears what an earlier run left; a second call with the same name deletes the first one's
    // files too.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::vector<PluginCall>& pluginCalls()
{
    // Built on first use and not emptied here: calls pile up in order until someone clears them
    // through the reference.
    static std::vector<PluginCall> calls;
    return calls;
}

// Called by the test plug-ins (they look it up as a weak symbol of this program).
extern "C" __attribute__((visibility("default"))) void evaluatorTestRecord(const char* entry, uint32_t context,
                                                                           int64_t a, int64_t b, int64_t c, int64_t d,
                                                                           int64_t e, int64_t f)
{
    pluginCalls().push_back({entry, context, {a, b, c, d, e, f}});
}

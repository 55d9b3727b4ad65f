// Result rows as a resumed exploration or a merge reads them back from rows.part and
// results.jsonl: anything is refused or read, and a row read writes back as a row that
// reads to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "explore/results.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    ResultRow r;
    if (!parseJsonLine(line, r))
        return 0;
    const std::string once = jsonLine(r);
    ResultRow again;
    if (!parseJsonLine(once, again) || jsonLine(again) != once)
        std::abort();
    return 0;
}

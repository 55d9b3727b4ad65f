// The screen's side of the population log: records written through the map's open log
// descriptor, on request and on the schedule that the painting path keeps.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "engine/passes.h"
#include "engine/sized.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

constexpr size_t NAME_BYTES = 16;
constexpr size_t COUNT_BYTES = 512;

// Writes all n bytes or reports failure; a write cut short by a signal goes on.
bool writeAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

}  // namespace

std::string popRecordName(const char* rulename)
{
    std::string name = rulename ? rulename : "";
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    for (char sep : {'\\', '/', ':'}) {
        size_t at = name.rfind(sep);
        if (at != std::string::npos) {
            name.erase(0, at + 1);
            break;
        }
    }
    if (name.size() > NAME_BYTES - 1)
        name.resize(NAME_BYTES - 1);
    return name;
}

void screen::dumphist()
{
    if (!amap || !amap->pophfile())
        return;
    uint8_t name[NAME_BYTES] = {};
    const std::string n = popRecordName(arule.name());
    // popRecordName keeps at most NAME_BYTES - 1 bytes and name starts zeroed, so the field
    // always ends in a zero.
    std::memcpy(name, n.data(), n.size());  // NOLINT(bugprone-not-null-terminated-result)
    // The record holds a 32-bit signed count: later generations are written as its
    // largest value, 2147483647.
    uint8_t gen[4];
    putLE32(gen, uint32_t(std::clamp<int64_t>(generation, 0, INT32_MAX)));
    // Counts are 16-bit fields: in a world of more than 65535 cells a state with more is
    // written as 65535.
    uint8_t counts[COUNT_BYTES];
    const Geometry& g = amap->geometry();
    if (g.isDefault()) {
        MAPHIST(amap->oldv(), amap->newv());
        std::memcpy(counts, amap->newv() + MAPHIST_COUNTS, COUNT_BYTES);
    } else {
        uint64_t n[256];
        histSized(g, amap->oldv(), n, amap->pool());
        for (int s = 0; s < 256; ++s) {
            const uint16_t v = uint16_t(std::min<uint64_t>(n[s], 0xFFFF));
            counts[2 * s] = uint8_t(v);
            counts[2 * s + 1] = uint8_t(v >> 8);
        }
    }

    const int fd = amap->pophf();
    if (!writeAll(fd, name, sizeof name) || !writeAll(fd, gen, sizeof gen) || !writeAll(fd, counts, COUNT_BYTES)) {
        amap->pophist(nullptr);
        abortrun("Error writing population history file.");
    }
}

void screen::armPopDump() { popdumpgen = generation > INT64_MAX - pophistfreq ? INT64_MAX : generation + pophistfreq; }

void screen::setpopfreq(int16_t howoften)
{
    if (howoften >= 0)
        pophistfreq = howoften;
    dumphist();
    armPopDump();
}

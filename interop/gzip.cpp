/*
 * Inflates gzip data with zlib, either whole within a byte limit or just its head. Both functions
 * run their own z_stream, released by inflateEnd on each path after a successful init. A failed
 * gunzip can leave a partial result in out.
 */
#include "interop/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace interop {

bool gunzip(const uint8_t* data, size_t len, size_t limit, std::vector<uint8_t>& out, std::string& error)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "the gzip data cannot be inflated (out of memory)";
        return false;
    }
    out.clear();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(std::min<size_t>(len, UINT32_MAX));
    int rc = Z_OK;
    uint8_t chunk[1 << 16];
    while (rc != Z_STREAM_END) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // Each round starts with an empty chunk, so once the input runs out inflate makes no
        // progress and gives Z_BUF_ERROR with avail_out untouched: that is the cut-short case.
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
            inflateEnd(&z);
            error = rc == Z_BUF_ERROR ? "the gzip data is cut short" : "the gzip data is damaged";
            return false;
        }
        const size_t got = sizeof chunk - z.avail_out;
        // Checked before the append, so out never grows past limit; exactly limit bytes still
        // pass.
        if (out.size() + got > limit) {
            inflateEnd(&z);
            error = "it inflates to more than " + std::to_string(limit >> 20) + " MB";
            return false;
        }
        out.insert(out.end(), chunk, chunk + got);
        if (got == 0 && z.avail_in == 0 && rc != Z_STREAM_END) {
            inflateEnd(&z);
            error = "the gzip data is cut short";
            return false;
        }
    }
    inflateEnd(&z);
    return true;
}

size_t gunzipHead(const uint8_t* data, size_t len, uint8_t* head, size_t size)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return 0;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(std::min<size_t>(len, UINT32_MAX));
    z.next_out = head;
    z.avail_out = uInt(size);
    // The return code is not needed: bytes produced before damage or a cut still count in got.
    inflate(&z, Z_SYNC_FLUSH);
    const size_t got = size - z.avail_out;
    inflateEnd(&z);
    return got;
}

}  // namespace interop

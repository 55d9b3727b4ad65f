// The page's PNG and gzip codecs: none. Debian builds no zlib or libpng for WebAssembly, so PNG
// patterns are refused with a reason the user can act on; the page's pictures of the world
// come from its canvas.
#include "interop/gzip.h"
#include "interop/png.h"

namespace interop {

bool readPng(const uint8_t*, size_t, ForeignPattern&, std::string& error, int, int)
{
    error = "PNG pictures are not read in the web page; open it in the desktop program or kineta-cli";
    return false;
}

bool writePng(const std::vector<uint8_t>&, int, int, const std::vector<std::array<uint8_t, 3>>&, std::vector<uint8_t>&,
              std::string& error)
{
    error = "PNG patterns are not written in the web page; use Save as... > Picture of the world";
    return false;
}

bool writePng(const std::vector<uint8_t>& states, const std::vector<std::array<uint8_t, 3>>& palette,
              std::vector<uint8_t>& file, std::string& error)
{
    return writePng(states, WORLD_W, WORLD_H, palette, file, error);
}

bool gunzip(const uint8_t*, size_t, size_t, std::vector<uint8_t>&, std::string& error)
{
    error = "gzip files are not read in the web page; unpack it first, or open it in the desktop program";
    return false;
}

size_t gunzipHead(const uint8_t*, size_t, uint8_t*, size_t) { return 0; }

}  // namespace interop

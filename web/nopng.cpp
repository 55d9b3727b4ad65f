// The page's PNG codec: none. Debian builds no zlib or libpng for WebAssembly, so PNG
// patterns are refused with a reason the user can act on; the page's pictures of the world
// come from its canvas.
#include "interop/png.h"

namespace interop {

bool readPng(const std::vector<uint8_t>&, ForeignPattern&, std::string& error)
{
    error = "PNG pictures are not read in the web page; open it in the desktop program or kineta-cli";
    return false;
}

bool writePng(const std::vector<uint8_t>&, const std::vector<std::array<uint8_t, 3>>&, std::vector<uint8_t>&,
              std::string& error)
{
    error = "PNG patterns are not written in the web page; use Save as... > Picture of the world";
    return false;
}

}  // namespace interop

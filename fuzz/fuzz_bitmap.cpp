// Bitmaps: a packed DIB as the clipboard hands it to loadDIB, and whole .bmp files as the
// pattern loader reads them. The first input byte chooses the path.
#include <cstddef>
#include <cstdint>

#include "display/screen.h"
#include "fuzz/harness.h"
#include "world/globals.h"
#include "world/map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (quietMessages(), amap.setscreen(&ascreen), true);
    (void)once;
    if (size == 0)
        return 0;
    const uint8_t* body = data + 1;
    size_t len = size - 1;
    switch (data[0] % 3) {
    case 0: ascreen.loadDIB(body, len, amap.oldv(), nullptr, 0); break;
    case 1: ascreen.loadBitmapFile(body, len, amap.oldv()); break;
    default: amap.load(scratchFile(body, len), 0); break;
    }
    return 0;
}

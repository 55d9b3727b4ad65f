// screen: shows the world in the main window. Holds the display bitmap, the device
// palette and the recordings that run on the painting path, and owns the setter of the
// generation counter, through which every change of the counter passes.
#pragma once

#include <cstdint>

class screen {
public:
    screen();
    ~screen();

    // generation := g; refreshes the dashboard's count.
    void setgeneration(int32_t g);
};

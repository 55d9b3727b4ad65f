// Services the program installs at start-up that the main window does not own: the
// own-code processor, the question seam, the sound back ends.
#pragma once

void installPlatformServices();

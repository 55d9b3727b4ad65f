#include "shell/startup.h"

void installPlatformServices() {}

#include "world/globals.h"

#include "display/screen.h"

screen ascreen;

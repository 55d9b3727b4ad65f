#include "world/globals.h"

#include "display/screen.h"
#include "rules/rule.h"
#include "world/map.h"

rule arule;
map amap;
screen ascreen(&amap);

// The map points back at the screen that shows it, for every front end alike.
[[maybe_unused]] static const bool mapShown = (amap.setscreen(&ascreen), true);

// The program's three global objects. They are defined together in globals.cpp so that
// they are constructed in the order rule, map, screen and destroyed in the reverse order.
#pragma once

class rule;
class map;
class screen;
extern rule arule;
extern map amap;
extern screen ascreen;

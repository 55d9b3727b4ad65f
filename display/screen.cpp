#include "display/screen.h"

#include "engine/worldmode.h"
#include "platform/shellhooks.h"

screen::screen() {}

screen::~screen() {}

void screen::setgeneration(int32_t g)
{
    generation = g;
}

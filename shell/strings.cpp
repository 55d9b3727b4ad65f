/*
 * Copies the fixed text for an id into one of ten rotating buffers.
 */
#include "shell/strings.h"

#include <cstdio>

namespace {

const char* resource(int resid)
{
    switch (resid) {
    case IDS_REGISTER_FAILED: return "Error registering window class";
    case IDS_CREATE_FAILED: return "Window creation failed!";
    case IDS_APP_TITLE: return "Kineta Workshop";
    default: return "";
    }
}

char buffers[10][80];
int n = 0;

}  // namespace

const char* rstring(int resid)
{
    char* b = buffers[n];
    std::snprintf(b, sizeof buffers[0], "%s", resource(resid));
    // Index 9 wraps to 0, so the eleventh call overwrites the first result.
    n = (n + 1) % 10;
    return b;
}

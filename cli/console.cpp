#include "cli/console.h"

#include <cstdio>

void ConsoleMessageSink::message(const char* text, const char* caption, MessageIcon)
{
    ++messages;
    if (caption && *caption)
        std::fprintf(stderr, "kineta-cli: %s: %s\n", caption, text);
    else
        std::fprintf(stderr, "kineta-cli: %s\n", text);
}

void ConsoleMessageSink::diagnostic(const char* text) { std::fprintf(stderr, "kineta-cli: %s\n", text); }

#include "cli/console.h"

#include <cstdio>
#include <string>

void ConsoleMessageSink::message(const char* text, const char* caption, MessageIcon)
{
    ++messages;
    if (caption && *caption)
        std::fprintf(stderr, "kineta-cli: %s: %s\n", caption, text);
    else
        std::fprintf(stderr, "kineta-cli: %s\n", text);
}

void ConsoleMessageSink::diagnostic(const char* text) { std::fprintf(stderr, "kineta-cli: %s\n", text); }

bool ConsoleQuestionSink::askYesNo(const char* text, const char*, const char*)
{
    if (allowNative)
        return true;
    std::string refusal = std::string(text) + " No: pass --allow-native-evaluators to allow it.";
    messages.message(refusal.c_str(), nullptr, MessageIcon::Error);
    return false;
}

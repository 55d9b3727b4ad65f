#include "cli/console.h"

#include <cstdio>
#include <string>

#include "platform/readfile.h"

namespace {

// One line on the terminal: a line end the text brings is dropped (the console adds its
// own), and the control characters that names from files may carry are escaped.
std::string line(const char* text)
{
    std::string s = text ? text : "";
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return printable(s);
}

}  // namespace

void ConsoleMessageSink::message(const char* text, const char* caption, MessageIcon)
{
    ++messages;
    if (caption && *caption)
        std::fprintf(stderr, "kineta-cli: %s: %s\n", line(caption).c_str(), line(text).c_str());
    else
        std::fprintf(stderr, "kineta-cli: %s\n", line(text).c_str());
}

void ConsoleMessageSink::diagnostic(const char* text)
{
    ++messages;
    std::fprintf(stderr, "kineta-cli: %s\n", line(text).c_str());
}

void ConsoleMessageSink::warning(const char* text)
{
    ++warnings;
    if (strict)
        ++messages;
    std::fprintf(stderr, "kineta-cli: warning: %s\n", line(text).c_str());
}

bool ConsoleQuestionSink::askYesNo(const char* text, const char*, const char*)
{
    if (allowNative)
        return true;
    std::string refusal = std::string(text) + " No: pass --allow-native-evaluators to allow it.";
    messages.message(refusal.c_str(), nullptr, MessageIcon::Error);
    return false;
}

/*
 * Queues messages and diagnostics in vectors; a refused question queues its refusal as a message
 * too.
 */
#include "python/seams.h"

void PythonMessageSink::message(const char* text, const char* caption, MessageIcon)
{
    // A null or empty caption adds no prefix; "Rule" with "bad" gives "Rule: bad".
    std::string m = caption && *caption ? std::string(caption) + ": " + text : std::string(text);
    messages.push_back(std::move(m));
}

void PythonMessageSink::diagnostic(const char* text) { diagnostics.push_back(text); }

bool PythonQuestionSink::askYesNo(const char* text, const char*, const char*)
{
    if (allowNative)
        return true;
    std::string refusal = std::string(text) + " No: pass allow_native=True to allow it.";
    messages.message(refusal.c_str(), nullptr, MessageIcon::Error);
    return false;
}

/*
 * Passes failure texts, diagnostics and warnings to the one installed sink, standard error until
 * another replaces it. The free functions turn a null text into an empty one first, so the sinks
 * here use it untested. Sinks are not owned: an installed one must stay alive until it is
 * replaced.
 */
#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/readfile.h"

namespace {
StderrMessageSink stderrSink;
MessageSink* current = &stderrSink;
}

MessageSink* setMessageSink(MessageSink* sink)
{
    MessageSink* old = current;
    // current is never null, which lets the reporting functions call through it without a test.
    current = sink ? sink : &stderrSink;
    return old;
}

MessageSink* messageSink() { return current; }

void showMessage(const char* text, const char* caption, MessageIcon icon)
{
    current->message(text ? text : "", caption, icon);
}

void showMessagef(const char* format, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    // A longer text is cut to 1023 characters and still terminated.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    showMessage(buf);
}

void diagnostic(const char* text) { current->diagnostic(text ? text : ""); }

void warning(const char* text) { current->warning(text ? text : ""); }

// Text from files reaches the terminal escaped.
void StderrMessageSink::message(const char* text, const char* caption, MessageIcon)
{
    if (caption && *caption)
        std::fprintf(stderr, "%s: %s\n", printable(caption).c_str(), printable(text).c_str());
    else
        std::fprintf(stderr, "%s\n", printable(text).c_str());
}

void StderrMessageSink::diagnostic(const char* text)
{
    // A line end the text brings (the pattern reader's lines have one) is the line's own.
    const size_t n = std::strlen(text);
    // Drops at most one line end, so "x\n" prints one line. Testing n first keeps an empty text
    // from being read before its start.
    std::fprintf(stderr, "%s\n", printable(std::string(text, n && text[n - 1] == '\n' ? n - 1 : n)).c_str());
}

// Recorders may nest, but must be destroyed in reverse order, since each puts back the sink it
// found.
RecordingMessageSink::RecordingMessageSink() : previous(setMessageSink(this)) {}

RecordingMessageSink::~RecordingMessageSink() { setMessageSink(previous); }

void RecordingMessageSink::message(const char* text, const char* caption, MessageIcon icon)
{
    entries.push_back({text, caption ? caption : "", icon, false});
}

void RecordingMessageSink::diagnostic(const char* text) { entries.push_back({text, "", MessageIcon::None, true}); }

// Both flags are set, so a warning shows up in warnings() and diagnostics() but not in messages().
void RecordingMessageSink::warning(const char* text) { entries.push_back({text, "", MessageIcon::None, true, true}); }

std::vector<std::string> RecordingMessageSink::warnings() const
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        if (e.isWarning)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingMessageSink::messages() const
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        if (!e.isDiagnostic)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingMessageSink::diagnostics() const
{
    std::vector<std::string> out;
    for (const Entry& e : entries)
        if (e.isDiagnostic)
            out.push_back(e.text);
    return out;
}

// Failure messages: the one way core code tells the user that something went wrong.
// The desktop program shows a message box owned by the main window, the batch tool
// prints to standard error, tests record. Diagnostics are the lines the pattern reader
// writes to the standard error stream; they are never shown as boxes.
#pragma once

#include <string>
#include <vector>

enum class MessageIcon { None, Error };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // caption may be null: the system's default caption.
    virtual void message(const char* text, const char* caption, MessageIcon icon) = 0;
    virtual void diagnostic(const char* text) = 0;
    // Something the user should know about a load that still succeeded (a pattern cropped
    // to the world, a rule that could not be built so the current one stays). Sinks that
    // draw no line between the two show it as a diagnostic.
    virtual void warning(const char* text) { diagnostic(text); }
};

// Installs a sink and returns the previous one; null restores the standard-error sink.
MessageSink* setMessageSink(MessageSink* sink);
MessageSink* messageSink();

// Reports a failure (error icon unless told otherwise) through the installed sink.
void showMessage(const char* text, const char* caption = nullptr, MessageIcon icon = MessageIcon::Error);
// printf-style form of showMessage with the error icon and the default caption.
void showMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line for the standard error stream (pattern syntax errors).
void diagnostic(const char* text);
// A warning: the operation succeeded, with something left out or changed (see MessageSink).
void warning(const char* text);

// Writes messages and diagnostics to standard error; the default sink.
class StderrMessageSink : public MessageSink {
public:
    void message(const char* text, const char* caption, MessageIcon icon) override;
    void diagnostic(const char* text) override;
};

// Keeps everything it is given, for tests; installs itself for its lifetime.
class RecordingMessageSink : public MessageSink {
public:
    struct Entry {
        std::string text;
        std::string caption;  // empty: the default caption
        MessageIcon icon;
        bool isDiagnostic;
        bool isWarning = false;  // a warning (also counted among the diagnostics)
    };
    RecordingMessageSink();
    ~RecordingMessageSink() override;
    void message(const char* text, const char* caption, MessageIcon icon) override;
    void diagnostic(const char* text) override;
    void warning(const char* text) override;

    std::vector<Entry> entries;
    // Texts of the message boxes only, in order.
    std::vector<std::string> messages() const;
    std::vector<std::string> diagnostics() const;
    std::vector<std::string> warnings() const;
    void clear() { entries.clear(); }

private:
    MessageSink* previous;
};

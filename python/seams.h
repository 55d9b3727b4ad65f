// The Python binding's side of the platform seams. Messages and diagnostics are kept until
// the method that caused them returns, which then raises the messages as kineta.Error and
// hands the diagnostics to Python's warnings (the run releases the interpreter lock, so
// nothing here may call into Python). Questions are answered as the batch tool answers
// them: yes to native code only when the caller allowed it. A halt asks the run to stop.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/question.h"
#include "platform/shellhooks.h"

class PythonMessageSink : public MessageSink {
public:
    void message(const char* text, const char* caption, MessageIcon icon) override;
    void diagnostic(const char* text) override;
    std::vector<std::string> messages;
    std::vector<std::string> diagnostics;
};

class PythonQuestionSink : public QuestionSink {
public:
    explicit PythonQuestionSink(PythonMessageSink& messages) : messages(messages) {}
    bool askYesNo(const char* text, const char* caption, const char* detail) override;
    bool allowNative = false;

private:
    PythonMessageSink& messages;
};

// No dialogs or window to refresh; a halt is noted for the run in progress.
class PythonShellHooks : public ShellHooks {
public:
    void slapdash() override {}
    void invalidate() override {}
    void halt() override { halted = true; }
    std::atomic<bool> halted{false};
};

// The batch tool's side of the platform seams: messages go to standard error as
// "kineta-cli: MESSAGE", one line each with control characters escaped, and are counted, so that the command that reported a failure can
// stop the run; the shell hooks do nothing visible (there are no dialogs or window).
#pragma once

#include "platform/messages.h"
#include "platform/question.h"

class ConsoleMessageSink : public MessageSink {
public:
    void message(const char* text, const char* caption, MessageIcon icon) override;
    void diagnostic(const char* text) override;
    // "kineta-cli: warning: ...", counted apart: a warning is no failure unless strict.
    void warning(const char* text) override;
    // Messages and diagnostics shown so far: each reports a failure (a diagnostic is a
    // pattern's syntax error or the reason a file could not be used).
    int messages = 0;
    int warnings = 0;
    // --strict: a warning counts as a failure too.
    bool strict = false;
};

// Questions have nobody to answer them: the tool answers with what its options allow
// (--allow-native-evaluators for a library a rule names) and says so when it refuses.
class ConsoleQuestionSink : public QuestionSink {
public:
    explicit ConsoleQuestionSink(ConsoleMessageSink& messages) : messages(messages) {}
    bool askYesNo(const char* text, const char* caption, const char* detail) override;
    bool allowNative = false;

private:
    ConsoleMessageSink& messages;
};

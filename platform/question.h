// Yes/no questions from the core to the user (for instance before a rule file may load
// native code). The desktop program installs a message-box implementation; where nobody
// can answer, the default says no. Tests record the questions and give a fixed answer.
#pragma once

#include <string>
#include <vector>

#include "engine/boolean.h"

class QuestionSink {
public:
    virtual ~QuestionSink() = default;
    // caption may be null: the system's default caption; detail, when not null, is more
    // text the user may open (full file names). Text and detail are plain text, shown as
    // they are.
    virtual bool askYesNo(const char* text, const char* caption, const char* detail) = 0;
};

// Installs a sink and returns the previous one; null restores the default, which denies.
QuestionSink* setQuestionSink(QuestionSink* sink);
QuestionSink* questionSink();

// True only when the user answered yes.
Boolean askYesNo(const char* text, const char* caption = nullptr, const char* detail = nullptr);

// Answers no to everything: headless use.
class DenyingQuestionSink : public QuestionSink {
public:
    bool askYesNo(const char*, const char*, const char*) override { return false; }
};

// Keeps every question and gives the same answer to all; installs itself for its lifetime.
class RecordingQuestionSink : public QuestionSink {
public:
    struct Question {
        std::string text;
        std::string caption;  // empty: the default caption
        std::string detail;   // empty: none
    };
    explicit RecordingQuestionSink(bool answer);
    ~RecordingQuestionSink() override;
    bool askYesNo(const char* text, const char* caption, const char* detail) override;

    std::vector<Question> questions;
    bool answer;

private:
    QuestionSink* previous;
};

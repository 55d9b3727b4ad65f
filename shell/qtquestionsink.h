// Yes/no questions of the core as Qt message boxes in front of the main window (or the
// modal dialog in front of it). Installed for the object's lifetime.
#pragma once

#include "platform/question.h"

class QtQuestionSink : public QuestionSink {
public:
    QtQuestionSink();
    ~QtQuestionSink() override;
    bool askYesNo(const char* text, const char* caption, const char* detail) override;

private:
    QuestionSink* previous;
};

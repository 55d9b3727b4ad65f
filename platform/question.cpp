/*
 * Passes yes/no questions to the installed sink. The current pointer is never null, because
 * installing null selects the denying sink, so askYesNo calls through it unchecked.
 */
#include "platform/question.h"

namespace {
DenyingQuestionSink denyingSink;
QuestionSink* current = &denyingSink;
}

QuestionSink* setQuestionSink(QuestionSink* sink)
{
    QuestionSink* old = current;
    current = sink ? sink : &denyingSink;
    return old;
}

QuestionSink* questionSink() { return current; }

Boolean askYesNo(const char* text, const char* caption, const char* detail)
{
    return current->askYesNo(text ? text : "", caption, detail) ? True : False;
}

RecordingQuestionSink::RecordingQuestionSink(bool answer) : answer(answer), previous(setQuestionSink(this)) {}

// Puts back the sink found at construction, so nested recorders must be destroyed in reverse
// order.
RecordingQuestionSink::~RecordingQuestionSink() { setQuestionSink(previous); }

bool RecordingQuestionSink::askYesNo(const char* text, const char* caption, const char* detail)
{
    questions.push_back({text, caption ? caption : "", detail ? detail : ""});
    return answer;
}

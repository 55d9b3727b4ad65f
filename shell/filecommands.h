// The menu commands that read or write files: each halts the run where it should, asks
// for a name with a file dialog of its own filter, title, default extension and initial
// name, and hands the name to the object that owns the format.
#pragma once

#include <QString>

#include "interop/pattern.h"

class MainWindow;
class QWidget;

// One of the file dialogs.
struct FileDialogSpec {
    bool save;
    const char* filter;   // description, e.g. "Rule (*.jc)"
    const char* pattern;  // the description's patterns, ';' between them
    const char* title;
    const char* defext;  // saves only
    // A second filter the user may pick (other programs' formats), or null.
    const char* otherFilter = nullptr;
    const char* otherPattern = nullptr;
    // Load Rule: the name box also takes a rule name that is not a file (B3/S23, n(12232)).
    bool ruleNames = false;
    const char* thirdFilter = nullptr;
    const char* thirdPattern = nullptr;
    // "All files (*)" as the last choice.
    bool allFiles = false;
};

// The dialog of command id, or null when the command has none.
const FileDialogSpec* fileDialogSpec(int id);
// The form a Save Pattern item writes, or null for any other command.
const interop::PatternForm* patternFormOfCommand(int id);
// Runs a file dialog; the chosen name, or an empty string when cancelled.
QString askFileName(QWidget* owner, const FileDialogSpec& spec, const QString& initial);
// The initial name of a save dialog: the rule's name with its extension replaced by ext
// (empty when the name has none), or the rule's name itself when ext is null.
QString initialName(const char* ruleName, const char* ext);

// Commands 3500, 102, 103, 115, 104, 107, 128-134, 155, 156, 175 and 176.
void fileCommand(MainWindow* w, int id);
// What command id does once its dialog has given the name chosen (halting is the caller's).
void fileCommandOn(MainWindow* w, int id, const QString& chosen);

// The desktop's conveniences beside the original commands: the guide in the user's
// browser, the recent files and remembered settings (QSettings of the application's
// organisation and name, which tests point elsewhere), the rule box, the step size asked
// for by number, and a pattern's comments.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class MainWindow;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// Opens the guide (its installed HTML, else its Markdown) in the user's browser; a message
// when it cannot be found.
void openGuide(QWidget* owner);
// Where openGuide looks, the first that exists wins.
QStringList guideCandidates();

// The last files opened, of every kind, the newest first, at most ten.
QStringList recentFiles();
void noteRecentFile(const QString& path);
void forgetRecentFiles();
// The last rules set in the rule box, the newest first.
QStringList recentRules();
void noteRecentRule(const QString& rule);

// What is wrong with a rule name typed in the rule box, or an empty string when it can be
// built (a rule string, an algorithmic name, or an existing rule file).
QString ruleProblem(const QString& text);

// Set Rule: a rule string or an algorithmic name, checked as it is typed.
class RuleBox : public QDialog {
    Q_OBJECT
public:
    explicit RuleBox(QWidget* parent);
    QString rule() const;
    QComboBox* entry() const { return box; }
    QLabel* problem() const { return status; }

private:
    void check();
    QComboBox* box;
    QLabel* status;
    QPushButton* ok;
};

// The comments of a pattern file (RLE #C/#N/#O, macrocell #C, Life 1.05/1.06 #D/#C,
// plaintext ! lines), one per line, without their markers.
QStringList patternComments(const QString& path);
// File > Pattern Info: the current pattern's name and comments.
void showPatternInfo(MainWindow* w);

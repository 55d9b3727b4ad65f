// Dashboard (dialog 103): the generation count and the rule's short name, with Start/Stop,
// Step and Reset, so the world can be driven without the menu. Modeless, owned by the main
// window, deleted on close; refresh() is what slapdash asks of it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class MainWindow;

class DashboardDialog : public QDialog {
    Q_OBJECT
public:
    explicit DashboardDialog(MainWindow* parent);

    // Shows the current state again: count, rule name, run state.
    void refresh();
    // Shows the generation count.
    void dashSetGen();

    // The rule's short name: the last path component of a name, without its extension.
    static QString shortRuleName(const char* name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showRunState(bool isRunning);

    MainWindow* main;
    QLabel* ruleName;
    QLabel* generationText;
    QPushButton* startButton;
};

// Dashboard (dialog 103): the generation count, the rule's short name (a long one elided in
// the middle, whole in its tooltip) and the speed achieved, with Start/Stop, Step and
// Reset, so the world can be driven without the menu. Modeless, owned by the main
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
    // Shows the generations per second achieved; negative when the world is halted.
    void showSpeed(double perSecond);
    // Shows the live cells (states other than 0), and the count of each state when asked.
    void showPopulation();

    // The rule's short name: the last path component of a name, without its extension.
    static QString shortRuleName(const char* name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showRunState(bool isRunning);

    MainWindow* main;
    QLabel* ruleName;
    QLabel* generationText;
    QLabel* speedText;
    QLabel* populationText;
    QLabel* statesText;
    QPushButton* statesButton;
    QPushButton* startButton;
};

// The main window: shows the world, owns the menu, the accelerators, the run loop and the
// four modeless dialogs (at most one of each), and dispatches every command number.
// One exists for the program's life (mainWindow()); it installs the Qt message sink and
// shell hooks while it lives. The run loop computes one generation per idle pass of the
// event loop and paints it at once, so every waiting event is handled first.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "engine/boolean.h"

class QAction;
class QMenu;
class WorldView;
class DashboardDialog;
class RuleDialog;
class TextureDialog;
class BitplaneDialog;
class QtMessageSink;
class QtShellHooks;

// The run loop is active (the world advances between events).
extern Boolean running;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Handles one command number as the menu, an accelerator, the mouse or the dashboard
    // issue it. Returns false for numbers that are not commands (they do nothing).
    bool command(int id);
    // Brings the menu's graying, check marks and titles up to date with the program.
    void initMenu();
    // Stops the run.
    void halt();
    // Resizes the window so that its client area (the world view) is width x height.
    void setWindowSize(int width, int height);
    // Refreshes the open modeless dialogs that show state.
    void slapdash();
    // Shows the generation count in the open dashboard.
    void dashSetGen();

    QAction* action(int id) const { return items.value(id); }
    WorldView* view() const { return worldView; }
    // The open modeless dialogs (null when closed).
    DashboardDialog* dashboard() const;
    RuleDialog* ruleDialog() const;
    TextureDialog* textureDialog() const;
    BitplaneDialog* bitplaneDialog() const;
    // A generation is being computed (a long one keeps the window alive meanwhile).
    bool generationRunning() const { return stepping; }
    // Number of generations the run loop has computed and painted.
    qint64 runGenerations() const { return painted; }

signals:
    // Emitted as command() begins handling a command number.
    void commandIssued(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void start();
    void idle();
    void step();
    // One generation, from the run loop or Step. A long one keeps the window alive through
    // waitDuringGeneration; input that would change the world meanwhile stops the run,
    // which gives the generation up, and is carried out once it has ended.
    void runGeneration();
public:
    // The shell hooks' generationWait: repaints and takes input; false to give up.
    bool waitDuringGeneration();
private:
    void setStartText(bool isRunning);
    void dumpPopulation();

    WorldView* worldView;
    QHash<int, QAction*> items;
    QList<QMenu*> menus;
    QTimer runTimer;
    bool stepping = false;  // inside turn(): the idle pass must not nest
    bool giveUp = false;    // the run was stopped while the generation ran
    bool pumping = false;   // waitDuringGeneration has been called for this generation
    bool closeAfterGeneration = false;
    QList<int> deferredCommands;
    QList<QPair<QPointer<QObject>, QEvent*>> deferredInput;
    qint64 painted = 0;
    QtMessageSink* sink;
    QtShellHooks* hooks;

    QPointer<TextureDialog> hDlgTexture;
    QPointer<RuleDialog> hDlgRule;
    QPointer<DashboardDialog> hDlgDashboard;
    QPointer<BitplaneDialog> hDlgBitplane;
};

// The program's main window, or null before it exists.
MainWindow* mainWindow();

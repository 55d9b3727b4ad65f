// The main window: shows the world, owns the menu, the accelerators, the run loop and the
// four modeless dialogs (at most one of each), and dispatches every command number.
// One exists for the program's life (mainWindow()); it installs the Qt message sink and
// shell hooks while it lives. The run loop runs at the chosen speed: at full speed it
// computes one generation per idle pass of the event loop and paints it at once, so every
// waiting event is handled first; at Maximum it computes generations for short slices and
// paints the latest at the screen's refresh rate; at a set rate it computes a generation
// when one is due (deadlines counted from the start, so timer lateness does not add up)
// and stays idle otherwise.
#pragma once

#include <QElapsedTimer>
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
    // Number of generations the run loop has computed.
    qint64 runGenerations() const { return computed; }

    // The run speed: 0 full speed, -1 maximum, else generations per second.
    int speed() const { return rate; }
    // Chooses a speed by its command (SpeedFull .. Speed1), or steps it (Faster, Slower).
    void setSpeed(int command);
    // Generations per second the run loop achieved over the last half second (0 halted).
    double achievedSpeed() const { return achieved; }

    uint8_t drawingState() const;
    void setDrawingState(uint8_t state);

    // Puts a modeless dialog beside the window (to its right, else below it), clear of the
    // world and of the other open dialogs where the screen has room, and on the screen.
    void placeBeside(QWidget* dialog);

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
    void sampleSpeed();
    void restoreFocus();
    void setZoom(int z);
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
    QTimer speedTimer;      // samples the achieved speed twice a second while running
    bool stepping = false;  // inside turn(): the idle pass must not nest
    qint64 computed = 0;
    long quietBatch = 64;  // generations per quietTurns at Maximum, adapted to the slice
    int rate = 0;
    QElapsedTimer clock;        // the run loop's time base
    qint64 nextDue = 0;         // at a set rate: when the next generation is due (ns)
    qint64 lastPaint = -1;      // when the last generation was painted (ns)
    qint64 sampledAt = 0;
    qint64 sampledCount = 0;
    double achieved = 0;
    bool giveUp = false;    // the run was stopped while the generation ran
    bool pumping = false;   // waitDuringGeneration has been called for this generation
    bool closeAfterGeneration = false;
    QList<int> deferredCommands;
    QList<QPair<QPointer<QObject>, QEvent*>> deferredInput;
    QtMessageSink* sink;
    QtShellHooks* hooks;

    QPointer<TextureDialog> hDlgTexture;
    QPointer<RuleDialog> hDlgRule;
    QPointer<DashboardDialog> hDlgDashboard;
    QPointer<BitplaneDialog> hDlgBitplane;
};

// The program's main window, or null before it exists.
MainWindow* mainWindow();

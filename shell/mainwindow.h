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
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "engine/boolean.h"
#include "engine/geometry.h"
#include "engine/randtab.h"
#include "world/history.h"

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

    // The world's undo and redo. Every change of the world that is not a generation goes
    // through changeWorld (or record/settle around it), so that Undo can take it back.
    WorldHistory& history() { return undoHistory; }
    // Remembers the world, runs change, and keeps the step only if the world changed.
    void changeWorld(const char* what, const std::function<void()>& change);
    // Runs f now, or, while a generation is being computed, once it has ended (the run is
    // stopped first, as every command does then). Files dropped meanwhile wait this way.
    void afterGeneration(std::function<void()> f);

    // Generations computed by Step and painted per frame while running (1, 2, 4, ...).
    long stepSize() const { return stepGenerations; }
    void setStepSize(long n);
    // The start point Restore Start Pattern returns to exists.
    bool hasStartPoint() const { return !startPoint.cells.empty(); }

    // Replaces the world with an empty one of geometry g (World Size...), after asking about
    // unsaved drawing and a movie being recorded. False when it did not happen.
    bool resizeTo(const Geometry& g);
    // The world was given another size by a load: what belonged to the old one goes.
    void worldResized();

    // Drawing was done since the world was last saved or replaced by a load.
    void noteDrawing() { drawnSinceSave = true; }
    void noteSaved() { drawnSinceSave = false; }
    // Before the world is given up (quit, load): true when there is no unsaved drawing or
    // the user agrees to discard it.
    bool mayDiscardDrawing();

    // The pattern or experiment last opened (its name is in the title), "" before one.
    QString currentFile() const { return patternFile; }
    // A file was opened by its Load command: the title names it (rules and patterns), and
    // it heads the recent files.
    void fileOpened(int command, const QString& path);
    void openRecentFile(int index);
    void clearRecentFiles();
    // The window's place, zoom, speed, step size and drawing state from the settings of
    // the last run, and from then on kept there when the window closes. Without this call
    // (the tests) nothing is read or written.
    void restoreSettings();
    void saveSettings();

    // Puts a modeless dialog beside the window (to its right, else below it), clear of the
    // world and of the other open dialogs where the screen has room, and on the screen.
    void placeBeside(QWidget* dialog);
    // Puts the dialog clear of the window and of others if the screen has room (true),
    // else clear of the world only, else just on the screen.
    bool placeAmong(QWidget* dialog, const QList<QWidget*>& others);
    // Moves the open modeless dialogs that cover the world (after a zoom) out of its way.
    void moveDialogsClear();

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
    // How often the run paints a world of another size than the default, and a repaint
    // that keeps count of what painting costs.
    qint64 paintInterval() const;
    void timedRepaint();
    void noteSpeed();
    void restoreFocus();
    void setZoom(int z);
    void askWorldSize();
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
    void noteStart();
    void restoreStart();
    void askStepSize();
    void openRuleBox();
    void fillRecentMenu();
    void showTitle();

    QString patternFile;
    bool remembering = false;
    bool drawnSinceSave = false;
    QMenu* recentMenu = nullptr;

    // Where the run last started from generation 0: the world, the count and the random
    // sources, for Restore Start Pattern.
    struct StartPoint {
        std::vector<uint8_t> cells;
        int64_t generation = 0;
        uint32_t nrand = 0;
        kineta::RandomState random{};
        Geometry geometry;
    } startPoint;
    WorldHistory undoHistory;
    long stepGenerations = 1;
    int fillPercent = 50;
    long stepDone = 0;        // generations of the current step computed while running
    bool stepCancel = false;  // a halt during a long Step ends it
    bool inStep = false;      // inside a Step of many generations
    // (time, generations computed) after recent passes of the run loop, for the speed shown.
    std::deque<std::pair<qint64, qint64>> speedSamples;
    QList<std::function<void()>> deferredActions;

    WorldView* worldView;
    QHash<int, QAction*> items;
    QList<QMenu*> menus;
    QTimer runTimer;
    QTimer speedTimer;      // samples the achieved speed twice a second while running
    bool stepping = false;  // inside turn(): the idle pass must not nest
    qint64 computed = 0;
    long quietBatch = 64;  // generations per quietTurns at Maximum, adapted to the slice
    int rate = 0;
    QElapsedTimer clock;    // the run loop's time base
    qint64 nextDue = 0;     // at a set rate: when the next generation is due (ns)
    qint64 lastPaint = -1;  // when the last generation was painted (ns)
    qint64 paintCostNs = 0;  // what a repaint of the world took lately
    double achieved = 0;
    bool giveUp = false;   // the run was stopped while the generation ran
    bool pumping = false;  // waitDuringGeneration has been called for this generation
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

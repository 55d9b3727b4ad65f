#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QFileInfo>
#include <QInputDialog>
#include <QSettings>
#include <QGuiApplication>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <utility>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/generationwatch.h"
#include "platform/mainwindow.h"
#include "platform/shellhooks.h"
#include "platform/tickcount.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "shell/aboutdialog.h"
#include "shell/bitplanedialog.h"
#include "shell/clipboard.h"
#include "shell/commands.h"
#include "shell/conveniences.h"
#include "shell/openfiles.h"
#include "shell/dashboard.h"
#include "shell/drawingstatedialog.h"
#include "shell/filecommands.h"
#include "shell/menu.h"
#include "shell/poplogdialog.h"
#include "shell/qtmessagesink.h"
#include "shell/qtshellhooks.h"
#include "shell/ruledialog.h"
#include "shell/soundcommands.h"
#include "shell/strings.h"
#include "shell/texturedialog.h"
#include "shell/worldview.h"
#include "shell/worldsizedialog.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"
#include "world/selection.h"
#include "platform/messages.h"
#include "platform/question.h"
#include "world/turn.h"

Boolean running = False;

namespace {

MainWindow* theWindow = nullptr;

// Shows every new count in the dashboard while it is open.
class DashboardWatcher : public GenerationWatcher {
public:
    void generationChanged() override
    {
        if (theWindow)
            theWindow->dashSetGen();
    }
} dashboardWatcher;

// The speeds from slowest to fastest, as Faster and Slower step through them; the rate is
// generations per second, 0 for full speed, -1 for maximum.
struct SpeedChoice {
    int command;
    int rate;
};
constexpr SpeedChoice speeds[] = {
    {cmd::Speed1, 1},     {cmd::Speed3, 3},       {cmd::Speed10, 10},  {cmd::Speed30, 30},      {cmd::Speed100, 100},
    {cmd::Speed300, 300}, {cmd::Speed1000, 1000}, {cmd::SpeedFull, 0}, {cmd::SpeedMaximum, -1},
};

// The largest step size (a typed one): a million generations per step.
constexpr long maxStepSize = 1L << 20;
// A step of many generations gives the events their turn this often.
constexpr qint64 stepSliceNs = 50'000'000;
// The speed shown is measured over about this long.
constexpr qint64 speedWindowNs = 1'000'000'000;
// Generations computed in one pass at Maximum before the events get their turn.
constexpr qint64 maximumSliceNs = 4'000'000;
// At a set rate, a run that has fallen this far behind its deadlines (a modal dialog, a
// slow rule) starts counting afresh instead of racing to catch up.
constexpr qint64 catchUpLimitNs = 250'000'000;

qint64 frameIntervalNs(const QWidget* w)
{
    const QScreen* s = w->screen();
    const double hz = std::clamp(s ? double(s->refreshRate()) : 60.0, 24.0, 240.0);
    return qint64(1e9 / hz);
}

}  // namespace

MainWindow* mainWindow() { return theWindow; }

DashboardDialog* MainWindow::dashboard() const { return hDlgDashboard; }
RuleDialog* MainWindow::ruleDialog() const { return hDlgRule; }
TextureDialog* MainWindow::textureDialog() const { return hDlgTexture; }
BitplaneDialog* MainWindow::bitplaneDialog() const { return hDlgBitplane; }

MainWindow::MainWindow()
{
    theWindow = this;
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromLatin1(rstring(IDS_APP_TITLE)));
    setWindowIcon(programIcon());
    sink = new QtMessageSink(this);
    hooks = new QtShellHooks(this);

    MenuItems m = buildMenu(menuBar());
    items = m.byCommand;
    menus = m.menus;
    for (QMenu* menu : menus)
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::initMenu);
    // A menu closed with Escape leaves the menu bar holding the keys; the world gets them
    // back once no menu is open any more.
    for (QMenu* menu : menus)
        connect(menu, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &MainWindow::restoreFocus); });
    for (QAction* a : items)
        connect(a, &QAction::triggered, this, [this, a] { command(a->data().toInt()); });
    for (QMenu* menu : menus)
        if (menu->title() == QStringLiteral("Recent &Files")) {
            recentMenu = menu;
            connect(menu, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
        }

    worldView = new WorldView(this);
    setCentralWidget(worldView);
    worldView->setFocus();
    worldView->drawing().setHistory(&undoHistory);

    // Window creation: seed the random sources, a random plane 0, no textures.
    startupWorld(tickCount());

    runTimer.setInterval(0);
    runTimer.setTimerType(Qt::PreciseTimer);
    connect(&runTimer, &QTimer::timeout, this, &MainWindow::idle);
    speedTimer.setInterval(500);
    connect(&speedTimer, &QTimer::timeout, this, &MainWindow::sampleSpeed);
    clock.start();
    items.value(cmd::SpeedFull)->setChecked(true);
    qApp->installEventFilter(this);

    setWindowSize(320, 200);
    hWndMain = static_cast<QWidget*>(this);
    soundStartup(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    running = False;
    setGenerationWatcher(GenerationEvent::CounterChanged, nullptr);
    for (QDialog* d : std::initializer_list<QDialog*>{hDlgTexture, hDlgRule, hDlgDashboard, hDlgBitplane})
        delete d;
    soundShutdown();
    hWndMain = nullptr;
    delete hooks;
    delete sink;
    theWindow = nullptr;
}

void MainWindow::setWindowSize(int width, int height)
{
    // Two passes: the menu bar may wrap onto more or fewer lines at the new width.
    for (int pass = 0; pass < 2; ++pass) {
        const QSize frame = size() - worldView->size();
        resize(frame.width() + width, frame.height() + height);
        if (layout())
            layout()->activate();
        if (worldView->width() == width && worldView->height() == height)
            break;
    }
}

void MainWindow::setStartText(bool isRunning)
{
    items.value(cmd::Start)->setText(isRunning ? QStringLiteral("&Stop\tEnter") : QStringLiteral("&Start\tEnter"));
}

void MainWindow::start()
{
    stepCancel = true;  // a long Step ends when the run starts
    if (running) {
        halt();
        return;
    }
    running = True;
    setStartText(true);
    slapdash();
    // Without the soundtrack's MIDI output the run does not begin.
    if (!soundStart()) {
        halt();
        return;
    }
    noteStart();
    undoHistory.record("Run", WorldHistory::Kind::Run);
    speedSamples.clear();
    speedSamples.emplace_back(clock.nsecsElapsed(), computed);
    nextDue = clock.nsecsElapsed();
    lastPaint = -1;
    speedTimer.start();
    runTimer.start(0);
}

void MainWindow::idle()
{
    if (!running) {
        runTimer.stop();
        return;
    }
    // A modal loop (a message box, a file dialog) holds the run as it holds every other
    // input; and a generation never starts inside another one.
    if (stepping || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        runTimer.start(20);
        return;
    }
    if (rate == 0) {
        // Full speed: one step (a generation, or the step size's worth), then its paint. A
        // large step gives the events their turn every slice and goes on at the next pass.
        const qint64 sliceEnd = clock.nsecsElapsed() + stepSliceNs;
        for (;;) {
            runGeneration();
            ++computed;
            if (!running)
                return;
            if (++stepDone >= stepGenerations) {
                stepDone = 0;
                break;
            }
            if (ascreen.shooting())
                worldView->repaint();
            else
                ascreen.dumpIfDue();
            if (clock.nsecsElapsed() >= sliceEnd) {
                noteSpeed();
                runTimer.start(0);
                return;
            }
        }
        noteSpeed();
        // A world of another size is painted at most once a frame, from the part in view:
        // its generations go on meanwhile.
        if (amap.geometry().isDefault() || ascreen.shooting()) {
            worldView->repaint();
        } else {
            const qint64 now = clock.nsecsElapsed();
            if (lastPaint < 0 || now - lastPaint >= paintInterval()) {
                timedRepaint();
                lastPaint = now;
            }
        }
        runTimer.start(0);
        return;
    }

    const qint64 frame = amap.geometry().isDefault() ? frameIntervalNs(this) : paintInterval();
    // A movie takes one frame per painted generation, so while one is recorded every
    // generation is painted, whatever the speed.
    auto paintDue = [&](qint64 now) { return ascreen.shooting() || lastPaint < 0 || now - lastPaint >= frame; };
    auto paint = [&](qint64 now) {
        timedRepaint();
        lastPaint = now;
    };

    if (rate < 0) {
        // Maximum: a short slice of generations, ending when the next frame is due, then
        // the latest one if it is.
        const qint64 begin = clock.nsecsElapsed();
        const qint64 sliceEnd = std::min(begin + maximumSliceNs, lastPaint < 0 ? begin : lastPaint + frame);
        qint64 now;
        do {
            // Generations nobody watches (no dashboard, movie, log, histogram, soundtrack
            // or per-generation input) go at once, as many as keep the slice on time.
            const qint64 before = clock.nsecsElapsed();
            if (const long m = quietTurns(quietBatch)) {
                computed += m;
                const qint64 took = clock.nsecsElapsed() - before;
                if (!amap.geometry().isDefault()) {
                    // A large world's generation may take longer than a slice on its own:
                    // as many as fill half a slice, at least one.
                    const double perGeneration = std::max(1.0, double(took) / double(m));
                    quietBatch = std::clamp(long(double(maximumSliceNs) / 2 / perGeneration), 1L, 1L << 16);
                } else if (took < maximumSliceNs / 8)
                    quietBatch = std::min(quietBatch * 2, 1L << 16);
                else if (took > maximumSliceNs / 2)
                    quietBatch = std::max(quietBatch / 2, 4L);
            } else {
                runGeneration();
                ++computed;
            }
            if (!running)
                return;
            now = clock.nsecsElapsed();
            if (ascreen.shooting()) {
                paint(now);
                break;
            }
            ascreen.dumpIfDue();
        } while (now < sliceEnd);
        noteSpeed();
        if (paintDue(now))
            paint(now);
        runTimer.start(0);
        return;
    }

    const qint64 period = 1'000'000'000 / rate;
    qint64 now = clock.nsecsElapsed();
    if (now - nextDue > catchUpLimitNs)
        nextDue = now;
    bool fresh = false;
    // The generations due by now; at most a frame's worth, so input still gets its turn.
    const qint64 burst = std::max<qint64>(1, frame / period + 1);
    for (qint64 n = 0; n < burst && now >= nextDue; ++n) {
        runGeneration();
        ++computed;
        if (!running)
            return;
        nextDue += period;
        // With a step size, only every k-th generation is painted.
        fresh = fresh || computed % stepGenerations == 0;
        now = clock.nsecsElapsed();
        if (ascreen.shooting())
            paint(now);
        else
            ascreen.dumpIfDue();
    }
    noteSpeed();
    if (fresh && (period >= frame || paintDue(now)))
        paint(now);
    now = clock.nsecsElapsed();
    const qint64 wait = nextDue - now;
    runTimer.start(wait <= 0 ? 0 : int((wait + 999'999) / 1'000'000));
}

qint64 MainWindow::paintInterval() const
{
    // The screen's rate, unless painting would take more than a fifth of the time.
    return std::max(frameIntervalNs(this), paintCostNs * 5);
}

void MainWindow::timedRepaint()
{
    const qint64 before = clock.nsecsElapsed();
    worldView->repaint();
    const qint64 took = clock.nsecsElapsed() - before;
    // A moving average, quick to follow a larger cost (a zoom out, a larger window).
    paintCostNs = took > paintCostNs ? (paintCostNs + took) / 2 : (paintCostNs * 7 + took) / 8;
}

void MainWindow::noteSpeed()
{
    const qint64 now = clock.nsecsElapsed();
    if (!speedSamples.empty() && speedSamples.back().second == computed)
        return;
    speedSamples.emplace_back(now, computed);
    // A second of passes, and at least the last few generations however slow they come.
    while (speedSamples.size() > 4 && now - speedSamples[1].first >= speedWindowNs)
        speedSamples.pop_front();
}

void MainWindow::sampleSpeed()
{
    // Generations over the time they took, from the first sample kept to the last one: a
    // whole number of generation intervals, so that 1 or 3 per second show as 1 or 3.
    if (speedSamples.size() >= 2) {
        const auto& [t0, g0] = speedSamples.front();
        const auto& [t1, g1] = speedSamples.back();
        if (t1 > t0)
            achieved = double(g1 - g0) * 1e9 / double(t1 - t0);
    }
    if (hDlgDashboard) {
        hDlgDashboard->showSpeed(running ? achieved : -1);
        hDlgDashboard->showPopulation();
    }
}

void MainWindow::setSpeed(int command)
{
    int at = -1;
    const int n = int(std::size(speeds));
    for (int i = 0; i < n; ++i)
        if (speeds[i].rate == rate)
            at = i;
    if (command == cmd::Faster || command == cmd::Slower) {
        at = std::clamp(at + (command == cmd::Faster ? 1 : -1), 0, n - 1);
    } else {
        for (int i = 0; i < n; ++i)
            if (speeds[i].command == command)
                at = i;
    }
    rate = speeds[at].rate;
    for (const SpeedChoice& c : speeds)
        items.value(c.command)->setChecked(c.rate == rate);
    // The new rate counts from now.
    nextDue = clock.nsecsElapsed();
    if (running)
        runTimer.start(0);
}

void MainWindow::runGeneration()
{
    stepping = true;
    giveUp = false;
    turn();
    stepping = false;
    if (pumping) {
        pumping = false;
        for (QDialog* d : std::initializer_list<QDialog*>{hDlgTexture, hDlgRule, hDlgDashboard, hDlgBitplane})
            if (d)
                d->setEnabled(true);
    }
    // What was asked for meanwhile goes through now, in its order.
    const QList<QPair<QPointer<QObject>, QEvent*>> input = std::exchange(deferredInput, {});
    for (const auto& e : input) {
        if (e.first)
            QCoreApplication::postEvent(e.first, e.second);
        else
            delete e.second;
    }
    const QList<int> commands = std::exchange(deferredCommands, {});
    for (int id : commands)
        QMetaObject::invokeMethod(
            this, [this, id] { command(id); }, Qt::QueuedConnection);
    const QList<std::function<void()>> actions = std::exchange(deferredActions, {});
    for (const auto& f : actions)
        QMetaObject::invokeMethod(this, f, Qt::QueuedConnection);
    if (std::exchange(closeAfterGeneration, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::afterGeneration(std::function<void()> f)
{
    if (!stepping) {
        f();
        return;
    }
    halt();
    deferredActions.append(std::move(f));
}

void MainWindow::changeWorld(const char* what, const std::function<void()>& change)
{
    worldView->drawing().end();
    undoHistory.recordTentative(what);
    change();
    undoHistory.settle();
}

void MainWindow::noteStart()
{
    // Golly's Reset: the world as it was when the run last left generation 0.
    if (generation != 0)
        return;
    const Geometry& g = amap.geometry();
    startPoint.cells.assign(amap.oldv() + g.visibleStart(), amap.oldv() + g.visibleStart() + g.visibleLen());
    startPoint.geometry = g;
    startPoint.generation = generation;
    startPoint.nrand = nrand;
    startPoint.random = kineta::randomState();
}

void MainWindow::restoreStart()
{
    // A start point of another world size is gone with that world.
    if (!hasStartPoint() || startPoint.geometry != amap.geometry())
        return;
    halt();
    changeWorld("Restore Start Pattern", [this] {
        const Geometry& g = amap.geometry();
        std::memcpy(amap.oldv() + g.visibleStart(), startPoint.cells.data(), g.visibleLen());
        ascreen.setgeneration(int32_t(startPoint.generation));
        nrand = startPoint.nrand;
        kineta::setRandomState(startPoint.random);
    });
    slapdash();
    worldView->update();
}

void MainWindow::setStepSize(long n)
{
    stepGenerations = std::clamp(n, 1L, long(maxStepSize));
    stepDone = 0;
    for (int k = 0; k <= 10; ++k)
        items.value(cmd::StepSize1 + k)->setChecked(stepGenerations == (1L << k));
}

bool MainWindow::waitDuringGeneration()
{
    if (!pumping) {
        pumping = true;
        // The modeless dialogs change the world and the rule directly; they wait too.
        for (QDialog* d : std::initializer_list<QDialog*>{hDlgTexture, hDlgRule, hDlgDashboard, hDlgBitplane})
            if (d)
                d->setEnabled(false);
    }
    QApplication::processEvents(QEventLoop::AllEvents, GENERATION_PUMP_MS);
    return !giveUp;
}

void MainWindow::halt()
{
    if (stepping)
        giveUp = true;
    stepCancel = true;
    running = False;
    runTimer.stop();
    speedTimer.stop();
    achieved = 0;
    // A large world's run paints only now and then: its last generation is shown now.
    if (!amap.geometry().isDefault())
        worldView->update();
    setStartText(false);
    soundHalt();
    slapdash();
    if (hDlgDashboard)
        hDlgDashboard->showSpeed(-1);
}

void MainWindow::step()
{
    halt();
    // Space during a long step ends it, as Stop does.
    if (stepping || inStep)
        return;
    noteStart();
    undoHistory.record(stepGenerations == 1 ? "Step" : "Steps", WorldHistory::Kind::Run);
    inStep = true;
    stepCancel = false;
    qint64 sliceEnd = clock.nsecsElapsed() + stepSliceNs;
    for (long n = 0; n < stepGenerations; ++n) {
        const auto before = generation;
        runGeneration();
        // A generation given up (Stop meanwhile) ends the step.
        if (generation == before)
            break;
        if (n + 1 < stepGenerations)
            ascreen.dumpIfDue();
        // A long step shows its progress and takes input; whatever halts ends it.
        if (clock.nsecsElapsed() >= sliceEnd) {
            worldView->repaint();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            if (stepCancel)
                break;
            sliceEnd = clock.nsecsElapsed() + stepSliceNs;
        }
    }
    inStep = false;
    worldView->repaint();
}

uint8_t MainWindow::drawingState() const { return worldView->drawing().state(); }

void MainWindow::setDrawingState(uint8_t state) { worldView->drawing().setState(state); }

void MainWindow::restoreFocus()
{
    if (!QApplication::activePopupWidget() && !worldView->hasFocus())
        worldView->setFocus(Qt::OtherFocusReason);
}

void MainWindow::setZoom(int z)
{
    const int W = amap.width(), H = amap.height();
    // A zoom whose window would not fit on the screen becomes the largest one that does.
    QRect area;
    QSize frame;
    if (const QScreen* scr = screen()) {
        area = scr->availableGeometry();
        frame = frameGeometry().size() - worldView->size();
        while (z > 1 && (frame.width() + W * z > area.width() || frame.height() + H * z > area.height()))
            --z;
    }
    if (area.isEmpty() || (frame.width() + W * z <= area.width() && frame.height() + H * z <= area.height()) ||
        amap.geometry().isDefault()) {
        worldView->setScale(0);
        setWindowSize(W * z, H * z);
    } else {
        // A world larger than the screen at 1:1: the window as large as the screen allows,
        // the view scrolling over the world.
        setWindowSize(std::min(W, area.width() - frame.width()), std::min(H, area.height() - frame.height()));
        worldView->setScale(z);
    }
    // Keep the window on the screen as it grows.
    if (const QScreen* scr = screen()) {
        const QRect area = scr->availableGeometry();
        QRect f = frameGeometry();
        if (!area.contains(f)) {
            const int x = std::clamp(f.left(), area.left(), std::max(area.left(), area.right() + 1 - f.width()));
            const int y = std::clamp(f.top(), area.top(), std::max(area.top(), area.bottom() + 1 - f.height()));
            if (QPoint(x, y) != f.topLeft())
                move(pos() + QPoint(x, y) - f.topLeft());
        }
    }
    worldView->update();
    moveDialogsClear();
}

void MainWindow::askWorldSize()
{
    WorldSizeDialog dlg(this, amap.geometry());
    if (dlg.exec() != QDialog::Accepted)
        return;
    const std::optional<Geometry> g = dlg.geometry();
    if (!g)
        return;
    resizeTo(*g);
}

bool MainWindow::resizeTo(const Geometry& g)
{
    halt();
    if (!mayDiscardDrawing())
        return false;
    // A movie's frames all have one size: it ends here, whole.
    if (ascreen.shooting()) {
        if (!askYesNo("A movie is being recorded. A world of another size ends it. Go on?", "World Size"))
            return false;
        ascreen.makemovie(nullptr);
    }
    worldView->drawing().end();
    if (!resizeWorld(g))
        return false;
    noteSaved();
    worldResized();
    return true;
}

void MainWindow::worldResized()
{
    // Every step of the history and the start point belong to the old size.
    undoHistory.clear();
    startPoint = StartPoint{};
    // The batch at Maximum learns the new world's pace from one generation.
    quietBatch = amap.geometry().isDefault() ? 64 : 1;
    paintCostNs = 0;
    worldView->worldChanged();
    slapdash();
    worldView->update();
}

void MainWindow::placeBeside(QWidget* dialog)
{
    QList<QWidget*> others;
    for (QWidget* d : std::initializer_list<QWidget*>{hDlgTexture, hDlgRule, hDlgDashboard, hDlgBitplane})
        if (d && d != dialog && d->isVisible())
            others.append(d);
    if (placeAmong(dialog, others) || others.isEmpty())
        return;
    // No clear place beside those already open: all of them again, the largest first, so
    // that the small ones fill the gaps the large ones leave.
    others.append(dialog);
    auto area = [](QWidget* d) {
        const QSize sz = d->isVisible() ? d->frameGeometry().size() : d->sizeHint();
        return qint64(sz.width()) * sz.height();
    };
    std::stable_sort(others.begin(), others.end(), [&](QWidget* a, QWidget* b) { return area(a) > area(b); });
    // The largest first, then every other order (four dialogs: 24 at most) until one
    // leaves each of them clear; failing that, the largest first again.
    QList<QWidget*> order = others;
    std::sort(order.begin(), order.end());
    QList<QList<QWidget*>> orders{others};
    do
        orders.append(order);
    while (std::next_permutation(order.begin(), order.end()));
    orders.append(others);
    for (const QList<QWidget*>& o : orders) {
        QList<QWidget*> placed;
        bool clear = true;
        for (QWidget* d : o) {
            clear = placeAmong(d, placed) && clear;
            placed.append(d);
        }
        if (clear)
            return;
    }
}

bool MainWindow::placeAmong(QWidget* dialog, const QList<QWidget*>& others)
{
    const QScreen* scr = screen();
    if (!scr)
        return false;
    const QRect screenArea = scr->availableGeometry();
    const QRect mainFrame = frameGeometry();
    const QRect world(worldView->mapToGlobal(QPoint(0, 0)), worldView->size());
    // The dialog's frame is not known before it is shown: the main window's is the guess.
    const QSize frameExtra = mainFrame.size() - geometry().size();
    if (!dialog->isVisible())
        dialog->adjustSize();
    const QSize size = (dialog->isVisible() ? dialog->frameGeometry().size() : dialog->size() + frameExtra);
    const int gap = 4;

    QList<QRect> taken{mainFrame};
    for (QWidget* d : others)
        if (d != dialog)
            taken.append(d->isVisible() ? d->frameGeometry() : QRect(d->pos(), d->size() + frameExtra));

    // Corners next to what is already there: beside and below the window and each open
    // dialog, and the screen's edges.
    QList<int> xs{mainFrame.right() + 1 + gap, mainFrame.left(), mainFrame.left() - gap - size.width(),
                  screenArea.left(), screenArea.right() + 1 - size.width()};
    QList<int> ys{mainFrame.top(), mainFrame.bottom() + 1 + gap, screenArea.top(),
                  screenArea.bottom() + 1 - size.height()};
    for (const QRect& t : taken) {
        xs << t.right() + 1 + gap << t.left() << t.left() - gap - size.width();
        ys << t.top() << t.bottom() + 1 + gap << t.top() - gap - size.height();
    }

    // The place nearest the window's world that is on the screen and clear of everything;
    // to its right before below it when they are as near.
    auto distance = [&](const QRect& r) {
        const int dx = std::max({0, mainFrame.left() - r.right(), r.left() - mainFrame.right()});
        const int dy = std::max({0, mainFrame.top() - r.bottom(), r.top() - mainFrame.bottom()});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    auto better = [&](const QRect& a, const QRect& b) {
        const qint64 da = distance(a), db = distance(b);
        if (da != db)
            return da < db;
        const bool ra = a.left() > mainFrame.right(), rb = b.left() > mainFrame.right();
        if (ra != rb)
            return ra;
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    };
    bool found = false;
    bool clearOfAll = false;
    QRect best;
    // First clear of everything; failing that clear of the world only.
    for (int pass = 0; pass < 2 && !found; ++pass)
        for (int x : xs)
            for (int y : ys) {
                const QRect r(QPoint(x, y), size);
                if (!screenArea.contains(r))
                    continue;
                bool clear = !r.intersects(pass == 0 ? mainFrame : world);
                for (qsizetype k = 1; pass == 0 && clear && k < taken.size(); ++k)
                    clear = !r.intersects(taken[k]);
                if (clear && (!found || better(r, best))) {
                    best = r;
                    found = true;
                    clearOfAll = pass == 0;
                }
            }
    if (found) {
        dialog->move(best.topLeft());
        return clearOfAll;
    }
    // No room anywhere: keep it on the screen, as far to the right as it goes.
    QPoint p(mainFrame.right() + 1 + gap, mainFrame.top());
    p.setX(std::clamp(p.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - size.width())));
    p.setY(std::clamp(p.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - size.height())));
    dialog->move(p);
    return false;
}

void MainWindow::moveDialogsClear()
{
    // After the window has grown or moved: the dialogs that now cover the world, or fall
    // off the screen, find a new place one by one.
    const QRect world(worldView->mapToGlobal(QPoint(0, 0)), worldView->size());
    const QScreen* scr = screen();
    const QRect screenArea = scr ? scr->availableGeometry() : QRect();
    QList<QWidget*> moving, staying;
    for (QWidget* d : std::initializer_list<QWidget*>{hDlgDashboard, hDlgRule, hDlgTexture, hDlgBitplane})
        if (d && d->isVisible())
            (d->frameGeometry().intersects(world) || (scr && !screenArea.contains(d->frameGeometry())) ? moving
                                                                                                       : staying)
                .append(d);
    // The largest first, each clear of those that stay and of those already moved; when
    // one finds no room, all of them are laid out again.
    std::stable_sort(moving.begin(), moving.end(), [](QWidget* a, QWidget* b) {
        return qint64(a->width()) * a->height() > qint64(b->width()) * b->height();
    });
    for (QWidget* d : moving) {
        if (!placeAmong(d, staying)) {
            placeBeside(d);
            return;
        }
        staying.append(d);
    }
}

void MainWindow::slapdash()
{
    if (hDlgTexture)
        hDlgTexture->refresh();
    if (hDlgDashboard)
        hDlgDashboard->refresh();
}

void MainWindow::dashSetGen()
{
    if (hDlgDashboard)
        hDlgDashboard->dashSetGen();
}

template <class D>
static void openModeless(QPointer<D>& handle, MainWindow* owner)
{
    if (!handle) {
        handle = new D(owner);
        owner->placeBeside(handle);
        handle->show();
    }
    handle->raise();
    handle->activateWindow();
}

bool MainWindow::command(int id)
{
    const bool recent = id >= cmd::RecentFile0 && id <= cmd::RecentFile9;
    if ((!items.contains(id) && !recent) || id == cmd::HelpSearch)
        return false;
    if (stepping) {
        // Start is Stop while a generation runs; anything else stops the run too and is
        // carried out when the generation has ended.
        halt();
        if (id != cmd::Start)
            deferredCommands.append(id);
        return true;
    }
    emit commandIssued(id);
    switch (id) {
    case cmd::LoadRule:
    case cmd::LoadPattern:
    case cmd::LoadPalette:
    case cmd::LoadEvaluator:
    case cmd::SaveExperiment:
    case cmd::SaveRule:
    case cmd::SavePatternCompressed:
    case cmd::SavePatternUncompressed:
    case cmd::SaveAsciiCompressed:
    case cmd::SaveAsciiUncompressed:
    case cmd::SavePatternBitmap:
    case cmd::SavePatternRle:
    case cmd::SavePatternPng:
    case cmd::SavePatternCells:
    case cmd::SavePatternMacrocell:
    case cmd::SavePatternLife:
    case cmd::SavePatternMcell:
    case cmd::SavePaletteAscii:
    case cmd::SavePaletteBinary:
    case cmd::PopulationLog:
    case cmd::Movie: fileCommand(this, id); break;
    case cmd::LoadSoundTrack:
        halt();
        loadSoundTrack(this);
        break;
    case cmd::CloseSoundTrack: closeSoundTrack(); break;
    case cmd::Exit:
        halt();
        close();
        break;
    case cmd::CopyScreen: copyScreen(worldView); break;
    case cmd::CopyMap: copyMap(); break;
    case cmd::Paste: {
        // With a selection, the clipboard's pattern goes in at its top left corner; with
        // none, the clipboard replaces the world.
        const CellRect sel = worldView->selection();
        std::vector<uint8_t> block;
        int bw = 0, bh = 0;
        if (!sel.empty() && clipboardBlock(block, bw, bh))
            changeWorld("Paste", [&] { layBlock(block, bw, bh, sel.x, sel.y); });
        else
            changeWorld("Paste", [] { paste(); });
        break;
    }
    case cmd::PasteFloating: {
        std::vector<uint8_t> block;
        int bw = 0, bh = 0;
        if (clipboardBlock(block, bw, bh))
            worldView->startFloating(std::move(block), bw, bh);
        else
            showMessage("The clipboard holds no pattern (RLE or plaintext) to paste.", nullptr, MessageIcon::None);
        break;
    }
    case cmd::SelectMode: worldView->setSelectMode(!worldView->selectMode()); break;
    case cmd::SelectAll: worldView->setSelection(CellRect{0, 0, amap.width(), amap.height()}); break;
    case cmd::Deselect: worldView->setSelection(CellRect{}); break;
    case cmd::CopySelection:
    case cmd::CutSelection: {
        const CellRect sel = worldView->selection();
        copyBlock(blockStates(sel), sel.w, sel.h);
        if (id == cmd::CutSelection)
            changeWorld("Cut", [sel] { clearInside(sel); });
        worldView->update();
        break;
    }
    case cmd::ClearInside:
    case cmd::ClearOutside: {
        const CellRect sel = worldView->selection();
        changeWorld("Clear", [sel, id] { id == cmd::ClearInside ? clearInside(sel) : clearOutside(sel); });
        worldView->update();
        break;
    }
    case cmd::FillRandom: {
        bool ok = false;
        const int percent = QInputDialog::getInt(this, QStringLiteral("Fill at Random"),
                                                 QStringLiteral("Cells of the drawing state (%):"), fillPercent, 0, 100,
                                                 1, &ok);
        if (!ok)
            break;
        fillPercent = percent;
        const CellRect sel = worldView->selection();
        const uint8_t state = drawingState();
        changeWorld("Random Fill", [&] { fillRandom(sel, unsigned(percent), state); });
        worldView->update();
        break;
    }
    case cmd::RotateClockwise:
    case cmd::RotateAnticlockwise: {
        CellRect sel = worldView->selection();
        changeWorld("Rotate", [&] { sel = rotateBlock(sel, id == cmd::RotateClockwise); });
        worldView->setSelection(sel);
        break;
    }
    case cmd::FlipLeftRight:
    case cmd::FlipTopBottom: {
        const CellRect sel = worldView->selection();
        changeWorld("Flip", [sel, id] { flipBlock(sel, id == cmd::FlipLeftRight); });
        worldView->update();
        break;
    }
    case cmd::Bitplanes: openModeless(hDlgBitplane, this); break;
    case cmd::AlgorithmicRule: openModeless(hDlgRule, this); break;
    case cmd::Dashboard: {
        const bool opening = !hDlgDashboard;
        openModeless(hDlgDashboard, this);
        if (opening) {
            // The screen shows every new count in the dashboard while it is open.
            setGenerationWatcher(GenerationEvent::CounterChanged, &dashboardWatcher);
            connect(hDlgDashboard, &QObject::destroyed, this,
                    [] { setGenerationWatcher(GenerationEvent::CounterChanged, nullptr); });
        }
        break;
    }
    case cmd::Texture: openModeless(hDlgTexture, this); break;
    case cmd::RandomMap:
        changeWorld("Random Map", [] { ::randomMap(); });
        worldView->update();
        break;
    case cmd::RandomRule: ::randomRule(); break;
    case cmd::SwapPlanes:
        changeWorld("Swap Planes", [] { swapPlanes01(); });
        worldView->update();
        break;
    case cmd::Start: start(); break;
    case cmd::Step: step(); break;
    case cmd::DumpPopulation: ascreen.dumphist(); break;
    case cmd::ShowHistogram:
        amap.sethisto(amap.gethisto() ? False : True);
        worldView->update();
        break;
    case cmd::World1D8:
    case cmd::World1D4:
    case cmd::World1D2:
    case cmd::World2D8:
    case cmd::WorldSum8:
    case cmd::WorldSum4:
    case cmd::WorldEvaluator:
    case cmd::Wrap: worldCommand(id); break;
    case cmd::EvaluatorSettings: arule.configureOwnCode(static_cast<QWidget*>(this)); break;
    case cmd::PopulationLogOptions: {
        PopLogDialog dlg(this);
        dlg.exec();
        break;
    }
    case cmd::Zoom1: setZoom(1); break;
    case cmd::Zoom2: setZoom(2); break;
    case cmd::Zoom3: setZoom(3); break;
    case cmd::Zoom4: setZoom(4); break;
    case cmd::ZoomIn: worldView->zoomIn(); break;
    case cmd::ZoomOut: worldView->zoomOut(); break;
    case cmd::ZoomFit: worldView->setScale(0); break;
    case cmd::CentreView: worldView->centreOnLive(); break;
    case cmd::Overview:
        worldView->setOverview(!worldView->overview());
        items.value(cmd::Overview)->setChecked(worldView->overview());
        break;
    case cmd::WorldSize: askWorldSize(); break;
    case cmd::SpeedFull:
    case cmd::SpeedMaximum:
    case cmd::Speed1000:
    case cmd::Speed300:
    case cmd::Speed100:
    case cmd::Speed30:
    case cmd::Speed10:
    case cmd::Speed3:
    case cmd::Speed1:
    case cmd::Faster:
    case cmd::Slower: setSpeed(id); break;
    case cmd::DrawingState: {
        DrawingStateDialog dlg(this, drawingState());
        if (dlg.exec() == QDialog::Accepted)
            setDrawingState(uint8_t(dlg.state()));
        break;
    }
    case cmd::UndoDrawing:
        // Only strokes: once anything else has changed the world, Undo takes that back first.
        worldView->drawing().end();
        if (undoHistory.lastIsStroke() && undoHistory.undo()) {
            slapdash();
            worldView->update();
        }
        break;
    case cmd::Undo:
    case cmd::Redo:
        halt();
        worldView->drawing().end();
        if (id == cmd::Undo ? undoHistory.undo() : undoHistory.redo()) {
            slapdash();
            worldView->update();
        }
        break;
    case cmd::RestoreStart: restoreStart(); break;
    case cmd::StopRun:
        // Escape also drops a floating paste.
        if (worldView->floating())
            worldView->cancelFloating();
        else if (running || inStep)
            halt();
        break;
    case cmd::HelpContents: openGuide(this); break;
    case cmd::StepSize: askStepSize(); break;
    case cmd::SetRule: openRuleBox(); break;
    case cmd::PatternInfo: showPatternInfo(this); break;
    case cmd::ClearRecentFiles: clearRecentFiles(); break;
    case cmd::Geek1:
    case cmd::Geek2: break;
    default:
        if (id >= cmd::StepSize1 && id <= cmd::StepSize1024) {
            setStepSize(1L << (id - cmd::StepSize1));
            break;
        }
        if (id >= cmd::RecentFile0 && id <= cmd::RecentFile9) {
            openRecentFile(id - cmd::RecentFile0);
            break;
        }
        return false;
    case cmd::About: {
        AboutDialog dlg(this);
        dlg.exec();
        break;
    }
    }
    return true;
}

void MainWindow::fillRecentMenu()
{
    // The entries before Clear Recent Files are made afresh each time the menu opens.
    QAction* clear = items.value(cmd::ClearRecentFiles);
    for (QAction* a : recentMenu->actions())
        if (a != clear)
            recentMenu->removeAction(a), a->deleteLater();
    const QStringList files = recentFiles();
    int i = 0;
    for (const QString& f : files) {
        auto* a = new QAction(
            QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QString(f).replace(u'&', QStringLiteral("&&"))), recentMenu);
        a->setObjectName(QStringLiteral("recent%1").arg(i));
        a->setData(cmd::RecentFile0 + i);
        connect(a, &QAction::triggered, this, [this, id = cmd::RecentFile0 + i] { command(id); });
        recentMenu->insertAction(clear, a);
        ++i;
    }
    if (i)
        recentMenu->insertSeparator(clear);
    clear->setEnabled(i > 0);
}

void MainWindow::openRecentFile(int index)
{
    const QStringList files = recentFiles();
    if (index < 0 || index >= files.size())
        return;
    openFile(this, files[index]);
}

void MainWindow::clearRecentFiles() { forgetRecentFiles(); }

bool MainWindow::mayDiscardDrawing()
{
    if (!drawnSinceSave)
        return true;
    if (!askYesNo("The world holds drawing that has not been saved. Discard it?", "Unsaved Drawing"))
        return false;
    drawnSinceSave = false;
    return true;
}

void MainWindow::fileOpened(int id, const QString& path)
{
    noteRecentFile(path);
    if (id == cmd::LoadRule || id == cmd::LoadPattern) {
        patternFile = QFileInfo(path).isFile() ? QFileInfo(path).absoluteFilePath() : QString();
        showTitle();
    }
}

void MainWindow::showTitle()
{
    const QString app = QString::fromLatin1(rstring(IDS_APP_TITLE));
    setWindowTitle(patternFile.isEmpty() ? app : QFileInfo(patternFile).fileName() + QStringLiteral(" - ") + app);
}

void MainWindow::restoreSettings()
{
    remembering = true;
    QSettings settings;
    const int zoom = settings.value(QStringLiteral("window/zoom"), 1).toInt();
    static const int zoomCommands[] = {cmd::Zoom1, cmd::Zoom2, cmd::Zoom3, cmd::Zoom4};
    if (zoom >= 2 && zoom <= 4)
        command(zoomCommands[zoom - 1]);
    if (settings.contains(QStringLiteral("window/position"))) {
        const QPoint at = settings.value(QStringLiteral("window/position")).toPoint();
        // Only where a screen still shows the window's corner.
        for (const QScreen* scr : QGuiApplication::screens())
            if (scr->availableGeometry().contains(at)) {
                move(at);
                break;
            }
    }
    const int speedCommand = settings.value(QStringLiteral("run/speed"), int(cmd::SpeedFull)).toInt();
    if (speedCommand >= cmd::SpeedFull && speedCommand <= cmd::Speed1)
        setSpeed(speedCommand);
    setStepSize(settings.value(QStringLiteral("run/stepSize"), 1).toInt());
    const int state = settings.value(QStringLiteral("drawing/state"), 1).toInt();
    if (state >= 0 && state <= 255)
        setDrawingState(uint8_t(state));
    const int undoMB =
        settings.value(QStringLiteral("history/memoryMB"), int(WorldHistory::kDefaultLimit >> 20)).toInt();
    if (undoMB >= 0 && undoMB <= 16384)
        undoHistory.setLimit(size_t(undoMB) << 20);
}

void MainWindow::saveSettings()
{
    if (!remembering)
        return;
    QSettings settings;
    settings.setValue(QStringLiteral("window/zoom"), worldView->zoom());
    settings.setValue(QStringLiteral("window/position"), pos());
    int speedCommand = cmd::SpeedFull;
    for (const SpeedChoice& c : speeds)
        if (c.rate == rate)
            speedCommand = c.command;
    settings.setValue(QStringLiteral("run/speed"), speedCommand);
    settings.setValue(QStringLiteral("run/stepSize"), qlonglong(stepGenerations));
    settings.setValue(QStringLiteral("drawing/state"), int(drawingState()));
    settings.setValue(QStringLiteral("history/memoryMB"), qulonglong(undoHistory.limit() >> 20));
}

void MainWindow::askStepSize()
{
    bool ok = false;
    const int n = QInputDialog::getInt(this, QStringLiteral("Step Size"),
                                       QStringLiteral("Generations per step (1 to %L1):").arg(maxStepSize),
                                       int(stepGenerations), 1, int(maxStepSize), 1, &ok);
    if (ok)
        setStepSize(n);
}

void MainWindow::openRuleBox()
{
    halt();
    RuleBox box(this);
    if (box.exec() != QDialog::Accepted)
        return;
    const QString rule = box.rule();
    if (!ruleProblem(rule).isEmpty())
        return;
    noteRecentRule(rule);
    // As Load Rule does with a rule name typed into its dialog.
    fileCommandOn(this, cmd::LoadRule, rule);
}

void MainWindow::initMenu()
{
    const WorldType wt = currentWorldType();
    const WorldType kind = openWorldType(wt);
    auto set = [this](int id, bool enabled) { items.value(id)->setEnabled(enabled); };
    auto check = [this](int id, bool on) { items.value(id)->setChecked(on); };

    set(cmd::Paste, clipboardHoldsImage() || clipboardHoldsPatternText());
    items.value(cmd::Movie)
        ->setText(ascreen.shooting() ? QStringLiteral("Stop &Movie Recording") : QStringLiteral("Make &Movie..."));
    items.value(cmd::PopulationLog)
        ->setText(amap.pophfile() ? QStringLiteral("Close Population &Log") : QStringLiteral("Population &Log..."));
    check(cmd::ShowHistogram, amap.gethisto());
    check(cmd::World1D8, kind == WorldType::OneD8);
    check(cmd::World1D4, kind == WorldType::OneD4);
    check(cmd::World1D2, kind == WorldType::OneD2);
    check(cmd::World2D8, kind == WorldType::TwoD);
    check(cmd::WorldSum8, wt == WorldType::Sum8);
    check(cmd::WorldSum4, wt == WorldType::Sum4);
    check(cmd::WorldEvaluator, kind == WorldType::User);
    set(cmd::WorldEvaluator, arule.hasown());
    check(cmd::Wrap, isSumWorld(wt) || amap.torus());
    set(cmd::Wrap, !isSumWorld(wt));
    set(cmd::EvaluatorSettings, arule.hasOwnCodeConfigurator());
    set(cmd::LoadSoundTrack, soundCanLoad());
    set(cmd::CloseSoundTrack, soundCanClose());
    set(cmd::DumpPopulation, amap.pophfile());
    set(cmd::PopulationLogOptions, amap.pophfile());
    set(cmd::Texture, !hDlgTexture);
    set(cmd::AlgorithmicRule, !hDlgRule);
    set(cmd::Dashboard, !hDlgDashboard);
    set(cmd::Bitplanes, !hDlgBitplane);
    set(cmd::UndoDrawing, undoHistory.lastIsStroke() || worldView->drawing().drawing());
    const QString undoName = QString::fromStdString(undoHistory.undoName());
    const QString redoName = QString::fromStdString(undoHistory.redoName());
    items.value(cmd::Undo)->setText(undoName.isEmpty() ? QStringLiteral("U&ndo\tAlt+Backspace")
                                                       : QStringLiteral("U&ndo %1\tAlt+Backspace").arg(undoName));
    items.value(cmd::Redo)->setText(redoName.isEmpty() ? QStringLiteral("R&edo\tCtrl+Y")
                                                       : QStringLiteral("R&edo %1\tCtrl+Y").arg(redoName));
    set(cmd::Undo, undoHistory.canUndo() || worldView->drawing().drawing());
    set(cmd::Redo, undoHistory.canRedo());
    set(cmd::RestoreStart, hasStartPoint());
    const bool sel = !worldView->selection().empty();
    for (int c :
         {cmd::Deselect, cmd::CopySelection, cmd::CutSelection, cmd::ClearInside, cmd::ClearOutside, cmd::FillRandom,
          cmd::RotateClockwise, cmd::RotateAnticlockwise, cmd::FlipLeftRight, cmd::FlipTopBottom})
        set(c, sel);
    set(cmd::PasteFloating, clipboardHoldsPatternText());
    check(cmd::SelectMode, worldView->selectMode());
    set(cmd::Faster, rate != -1);
    set(cmd::Slower, rate != 1);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Keys and clicks in the world while a long generation runs (scrolls, Step) stop the
    // run and wait for its end; accelerators become commands below, which do the same.
    const QEvent::Type type = event->type();
    if (pumping && watched == worldView &&
        (type == QEvent::MouseMove || type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress)) {
        // Drawing waits for the generation's end and then goes on top of its result, whole:
        // the plane it would draw on now is the one the generation reads and then replaces.
        // The run goes on; a right click (Step) stops it as any other input does.
        auto* m = static_cast<QMouseEvent*>(event);
        const bool left = type == QEvent::MouseMove ? bool(m->buttons() & Qt::LeftButton)
                                                    : m->button() == Qt::LeftButton;
        if (left) {
            deferredInput.append({QPointer<QObject>(watched), event->clone()});
            return true;
        }
        if (type != QEvent::MouseButtonPress)
            return true;
    }
    if (pumping && watched == worldView &&
        (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        !(type == QEvent::KeyPress && acceleratorCommand(static_cast<QKeyEvent*>(event)->key(),
                                                         int(static_cast<QKeyEvent*>(event)->modifiers())))) {
        halt();
        deferredInput.append({QPointer<QObject>(watched), event->clone()});
        return true;
    }
    const QEvent::Type t = event->type();
    // Space is Step; held down, it also turns a left drag in the world into a pan, and
    // its repeats do not step while the view is being dragged.
    if ((t == QEvent::KeyPress || t == QEvent::KeyRelease) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            worldView->setSpaceHeld(t == QEvent::KeyPress);
        else if (t == QEvent::KeyPress && worldView->isPanning())
            return true;
    }
    // The accelerator table: keys aimed at the main window (not at a dialog, not while a
    // menu is open) are commands first, ahead of menu mnemonics and the focus widget.
    if ((t == QEvent::ShortcutOverride || t == QEvent::KeyPress) && watched->isWidgetType() &&
        !QApplication::activePopupWidget() && static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int id = acceleratorCommand(key->key(), int(key->modifiers()));
        if (id) {
            key->accept();
            if (t == QEvent::KeyPress) {
                // As when a menu opens: a grayed command cannot be issued by its key either.
                initMenu();
                QAction* a = items.value(id);
                if (a && a->isEnabled())
                    command(id);
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    halt();
    if (stepping) {
        // The generation ends first (given up, as halt asked), then the window closes.
        closeAfterGeneration = true;
        event->ignore();
        return;
    }
    if (!mayDiscardDrawing()) {
        event->ignore();
        return;
    }
    if (!soundMayClose()) {
        event->ignore();
        return;
    }
    saveSettings();
    event->accept();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == noticeEventType()) {
        // The player has stopped; a close request that waited for it goes through now.
        if (soundNotice(noticeMessage(event)))
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        ascreen.lostPalette();
        worldView->update();
    }
    QMainWindow::changeEvent(event);
}

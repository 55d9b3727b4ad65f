#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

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
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"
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
    {cmd::Speed1, 1},     {cmd::Speed3, 3},       {cmd::Speed10, 10},         {cmd::Speed30, 30},
    {cmd::Speed100, 100}, {cmd::Speed300, 300},   {cmd::Speed1000, 1000},     {cmd::SpeedFull, 0},
    {cmd::SpeedMaximum, -1},
};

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

    worldView = new WorldView(this);
    setCentralWidget(worldView);
    worldView->setFocus();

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
    nextDue = clock.nsecsElapsed();
    lastPaint = -1;
    sampledAt = clock.nsecsElapsed();
    sampledCount = computed;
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
        // Full speed: one generation, then its paint.
        runGeneration();
        ++computed;
        if (!running)
            return;
        worldView->repaint();
        runTimer.start(0);
        return;
    }

    const qint64 frame = frameIntervalNs(this);
    // A movie takes one frame per painted generation, so while one is recorded every
    // generation is painted, whatever the speed.
    auto paintDue = [&](qint64 now) {
        return ascreen.shooting() || lastPaint < 0 || now - lastPaint >= frame;
    };
    auto paint = [&](qint64 now) {
        worldView->repaint();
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
                if (took < maximumSliceNs / 8)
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
        fresh = true;
        now = clock.nsecsElapsed();
        if (ascreen.shooting())
            paint(now);
        else
            ascreen.dumpIfDue();
    }
    if (fresh && (period >= frame || paintDue(now)))
        paint(now);
    now = clock.nsecsElapsed();
    const qint64 wait = nextDue - now;
    runTimer.start(wait <= 0 ? 0 : int((wait + 999'999) / 1'000'000));
}

void MainWindow::sampleSpeed()
{
    const qint64 now = clock.nsecsElapsed();
    if (now > sampledAt)
        achieved = double(computed - sampledCount) * 1e9 / double(now - sampledAt);
    sampledAt = now;
    sampledCount = computed;
    if (hDlgDashboard)
        hDlgDashboard->showSpeed(running ? achieved : -1);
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
        QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
    if (std::exchange(closeAfterGeneration, false))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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
    running = False;
    runTimer.stop();
    speedTimer.stop();
    achieved = 0;
    setStartText(false);
    soundHalt();
    slapdash();
    if (hDlgDashboard)
        hDlgDashboard->showSpeed(-1);
}

void MainWindow::step()
{
    halt();
    if (stepping)
        return;
    runGeneration();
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
    setWindowSize(WORLD_W * z, WORLD_H * z);
    worldView->update();
}

void MainWindow::placeBeside(QWidget* dialog)
{
    const QScreen* scr = screen();
    if (!scr)
        return;
    const QRect screenArea = scr->availableGeometry();
    const QRect mainFrame = frameGeometry();
    // The dialog's frame is not known before it is shown: the main window's is the guess.
    const QSize frameExtra = mainFrame.size() - geometry().size();
    dialog->adjustSize();
    const QSize size = dialog->size() + frameExtra;
    const int gap = 4;

    QList<QRect> taken{mainFrame};
    for (QWidget* d : std::initializer_list<QWidget*>{hDlgTexture, hDlgRule, hDlgDashboard, hDlgBitplane})
        if (d && d != dialog && d->isVisible())
            taken.append(d->frameGeometry());

    // To the right, top-aligned, then down that column below the dialogs already there;
    // then below the window, left-aligned, then along that row; then to the left.
    QList<QPoint> candidates{QPoint(mainFrame.right() + 1 + gap, mainFrame.top())};
    for (const QRect& t : taken)
        if (t.left() > mainFrame.right())
            candidates.append(QPoint(mainFrame.right() + 1 + gap, t.bottom() + 1 + gap));
    candidates.append(QPoint(mainFrame.left(), mainFrame.bottom() + 1 + gap));
    for (const QRect& t : taken)
        if (t.top() > mainFrame.bottom())
            candidates.append(QPoint(t.right() + 1 + gap, mainFrame.bottom() + 1 + gap));
    candidates.append(QPoint(mainFrame.left() - gap - size.width(), mainFrame.top()));

    auto fits = [&](const QRect& r) {
        if (!screenArea.contains(r))
            return false;
        for (const QRect& t : taken)
            if (r.intersects(t))
                return false;
        return true;
    };
    for (const QPoint& p : candidates) {
        const QRect r(p, size);
        if (fits(r)) {
            dialog->move(p);
            return;
        }
    }
    // No room anywhere: keep it on the screen, as far to the right as it goes, and clear
    // of the world if the screen allows that much.
    QPoint p(mainFrame.right() + 1 + gap, mainFrame.top());
    p.setX(std::clamp(p.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - size.width())));
    p.setY(std::clamp(p.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - size.height())));
    dialog->move(p);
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
    if (!items.contains(id) || id == cmd::HelpContents || id == cmd::HelpSearch)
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
    case cmd::SavePaletteAscii:
    case cmd::SavePaletteBinary:
    case cmd::PopulationLog:
    case cmd::Movie:
        fileCommand(this, id);
        break;
    case cmd::LoadSoundTrack:
        halt();
        loadSoundTrack(this);
        break;
    case cmd::CloseSoundTrack:
        closeSoundTrack();
        break;
    case cmd::Exit:
        halt();
        close();
        break;
    case cmd::CopyScreen:
        copyScreen(worldView);
        break;
    case cmd::CopyMap:
        copyMap();
        break;
    case cmd::Paste:
        paste();
        break;
    case cmd::Bitplanes:
        openModeless(hDlgBitplane, this);
        break;
    case cmd::AlgorithmicRule:
        openModeless(hDlgRule, this);
        break;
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
    case cmd::Texture:
        openModeless(hDlgTexture, this);
        break;
    case cmd::RandomMap:
        ::randomMap();
        worldView->update();
        break;
    case cmd::RandomRule:
        ::randomRule();
        break;
    case cmd::SwapPlanes:
        swapPlanes01();
        worldView->update();
        break;
    case cmd::Start:
        start();
        break;
    case cmd::Step:
        step();
        break;
    case cmd::DumpPopulation:
        ascreen.dumphist();
        break;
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
    case cmd::Wrap:
        worldCommand(int16_t(id));
        break;
    case cmd::EvaluatorSettings:
        arule.configureOwnCode(static_cast<QWidget*>(this));
        break;
    case cmd::PopulationLogOptions: {
        PopLogDialog dlg(this);
        dlg.exec();
        break;
    }
    case cmd::Zoom1:
        setZoom(1);
        break;
    case cmd::Zoom2:
        setZoom(2);
        break;
    case cmd::Zoom3:
        setZoom(3);
        break;
    case cmd::Zoom4:
        setZoom(4);
        break;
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
    case cmd::Slower:
        setSpeed(id);
        break;
    case cmd::DrawingState: {
        DrawingStateDialog dlg(this, drawingState());
        if (dlg.exec() == QDialog::Accepted)
            setDrawingState(uint8_t(dlg.state()));
        break;
    }
    case cmd::UndoDrawing:
        if (worldView->drawing().undo()) {
            slapdash();
            worldView->update();
        }
        break;
    case cmd::Geek1:
    case cmd::Geek2:
        break;
    case cmd::About: {
        AboutDialog dlg(this);
        dlg.exec();
        break;
    }
    default:
        return false;
    }
    return true;
}

void MainWindow::initMenu()
{
    const int wt = currentWorldType();
    auto set = [this](int id, bool enabled) { items.value(id)->setEnabled(enabled); };
    auto check = [this](int id, bool on) { items.value(id)->setChecked(on); };

    set(cmd::Paste, clipboardHoldsImage() || clipboardHoldsPatternText());
    items.value(cmd::Movie)->setText(ascreen.shooting() ? QStringLiteral("Stop &Movie Recording")
                                                        : QStringLiteral("Make &Movie..."));
    items.value(cmd::PopulationLog)->setText(amap.pophfile() ? QStringLiteral("Close Population &Log")
                                                             : QStringLiteral("Population &Log..."));
    check(cmd::ShowHistogram, amap.gethisto());
    check(cmd::World1D8, wt == 2 || wt == 3);
    check(cmd::World1D4, wt == 4 || wt == 5);
    check(cmd::World1D2, wt == 8 || wt == 9);
    check(cmd::World2D8, wt == 0 || wt == 1);
    check(cmd::WorldSum8, wt == 10);
    check(cmd::WorldSum4, wt == 11);
    check(cmd::WorldEvaluator, wt == 12 || wt == 13);
    set(cmd::WorldEvaluator, arule.hasown());
    check(cmd::Wrap, wt == 10 || wt == 11 || amap.torus());
    set(cmd::Wrap, !(wt == 10 || wt == 11));
    set(cmd::EvaluatorSettings, arule.hasOwnCodeConfigurator());
    set(cmd::LoadSoundTrack, soundCanLoad());
    set(cmd::CloseSoundTrack, soundCanClose());
    set(cmd::DumpPopulation, amap.pophfile());
    set(cmd::PopulationLogOptions, amap.pophfile());
    set(cmd::Texture, !hDlgTexture);
    set(cmd::AlgorithmicRule, !hDlgRule);
    set(cmd::Dashboard, !hDlgDashboard);
    set(cmd::Bitplanes, !hDlgBitplane);
    set(cmd::UndoDrawing, worldView->drawing().undoSteps() > 0);
    set(cmd::Faster, rate != -1);
    set(cmd::Slower, rate != 1);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Keys and clicks in the world while a long generation runs (scrolls, Step) stop the
    // run and wait for its end; accelerators become commands below, which do the same.
    const QEvent::Type type = event->type();
    if (pumping && watched == worldView &&
        (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        !(type == QEvent::KeyPress &&
          acceleratorCommand(static_cast<QKeyEvent*>(event)->key(), int(static_cast<QKeyEvent*>(event)->modifiers())))) {
        halt();
        deferredInput.append({QPointer<QObject>(watched), event->clone()});
        return true;
    }
    // The accelerator table: keys aimed at the main window (not at a dialog, not while a
    // menu is open) are commands first, ahead of menu mnemonics and the focus widget.
    const QEvent::Type t = event->type();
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
    if (!soundMayClose()) {
        event->ignore();
        return;
    }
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

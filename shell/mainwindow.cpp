#include "shell/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include <chrono>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/mainwindow.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "shell/aboutdialog.h"
#include "shell/bitplanedialog.h"
#include "shell/clipboard.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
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

void showDashboardGeneration()
{
    if (theWindow)
        theWindow->dashSetGen();
}

uint32_t tickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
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
    for (QAction* a : items)
        connect(a, &QAction::triggered, this, [this, a] { command(a->data().toInt()); });

    worldView = new WorldView(this);
    setCentralWidget(worldView);
    worldView->setFocus();

    // Window creation: seed the random sources, a random plane 0, no textures.
    startupWorld(tickCount());

    runTimer.setInterval(0);
    connect(&runTimer, &QTimer::timeout, this, &MainWindow::idle);
    qApp->installEventFilter(this);

    setWindowSize(320, 200);
    hWndMain = static_cast<QWidget*>(this);
    soundStartup(this);
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
    running = False;
    ::dashSetGen = nullptr;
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
    runTimer.start();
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
        runTimer.setInterval(20);
        return;
    }
    runTimer.setInterval(0);
    stepping = true;
    turn();
    stepping = false;
    if (!running)
        return;
    worldView->repaint();
    ++painted;
}

void MainWindow::halt()
{
    running = False;
    runTimer.stop();
    setStartText(false);
    soundHalt();
    slapdash();
}

void MainWindow::step()
{
    halt();
    if (stepping)
        return;
    stepping = true;
    turn();
    stepping = false;
    worldView->repaint();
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
        handle->show();
    }
    handle->raise();
    handle->activateWindow();
}

bool MainWindow::command(int id)
{
    if (!items.contains(id) || id == cmd::HelpContents || id == cmd::HelpSearch)
        return false;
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
            ::dashSetGen = showDashboardGeneration;
            connect(hDlgDashboard, &QObject::destroyed, this, [] { ::dashSetGen = nullptr; });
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
        setWindowSize(320, 200);
        worldView->update();
        break;
    case cmd::Zoom2:
        setWindowSize(640, 400);
        worldView->update();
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
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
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

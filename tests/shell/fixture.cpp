#include "fixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QDesktopServices>
#include <QUrl>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "shell/mainwindow.h"
#include "shell/worldview.h"
#include "sound/soundtrack.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/worldops.h"

namespace {
std::map<std::string, TestFactory>& registry()
{
    static std::map<std::string, TestFactory> r;
    return r;
}
}  // namespace

void registerTest(const char* name, TestFactory make) { registry()[name] = make; }

uint32_t shellSeed()
{
    // KINETA_SHELL_SEED replays a failure seen with another start-up world.
    static const uint32_t seed = [] {
        const char* s = std::getenv("KINETA_SHELL_SEED");
        return s && *s ? uint32_t(std::strtoul(s, nullptr, 0)) : 20261222u;
    }();
    return seed;
}

void ShellFixture::open()
{
    // Program-wide state that an earlier test, of this class or another in the same
    // process, may have left behind; a fresh program starts from these values.
    if (amap.pophfile())
        amap.pophist(nullptr);
    ascreen.makemovie(nullptr);
    running = False;
    closeSoundtrack();
    haveMIDI = False;  // only a window created with a MIDI output sets it
    closeplay = 0;
    resetWorldMode();
    // The 320 x 200 world, whatever size a test before left.
    if (!amap.geometry().isDefault())
        resizeWorld(Geometry());
    amap.sethisto(False);
    amap.settorus(True);
    resetPalette();
    ascreen.createPalette();
    ascreen.setpopfreq(0);
    arule.load("r(68)");  // the sparseness a fresh program offers
    w = new MainWindow;
    messages = std::make_unique<RecordingMessageSink>();
    arule.load("");
    // The start-up world again from a fixed seed, so that a failure can be replayed.
    startupWorld(shellSeed());
    ascreen.setgeneration(0);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    w->view()->setFocus();
}

void ShellFixture::close()
{
    // A test that left the world running stops it first, as closing the window would.
    if (running && w)
        w->halt();
    messages.reset();
    delete w;
    w = nullptr;
    if (!amap.geometry().isDefault())
        resizeWorld(Geometry());
}

std::vector<uint8_t> worldCells()
{
    std::vector<uint8_t> out(size_t(WORLD_W) * WORLD_H);
    for (int y = 0; y < WORLD_H; ++y)
        std::memcpy(out.data() + size_t(y) * WORLD_W, amap.oldv() + cellOffset(0, y), WORLD_W);
    return out;
}

void setWorldCells(const std::vector<uint8_t>& cells)
{
    for (int y = 0; y < WORLD_H; ++y)
        std::memcpy(amap.oldv() + cellOffset(0, y), cells.data() + size_t(y) * WORLD_W, WORLD_W);
}

uint8_t& cellAt(int x, int y) { return amap.oldv()[cellOffset(x, y)]; }

void fill(uint8_t state)
{
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            cellAt(x, y) = byteOf(state);
}

void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

QPoint cellCentre(WorldView* v, int x, int y)
{
    const QRect area = WorldView::worldArea(v->size());
    const int z = area.width() / WORLD_W;
    return area.topLeft() + QPoint(x * z + z / 2, y * z + z / 2);
}

void stroke(WorldView* v, QPoint from, QPoint to, Qt::KeyboardModifiers mods)
{
    mouse(v, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(v, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    mouse(v, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
}

void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, waited, timeoutMs] {
        *waited += 10;
        if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(m);
        } else if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Answers the next file dialog with path (cancels it when path is empty) and records
// how it was set up. The dialog lists its directory in the background and may still
// reset its name field meanwhile, so the answer is repeated until the dialog is gone.
void answerFileDialog(SeenDialog& seen, const QString& path)
{
    auto* timer = new QTimer;
    struct State {
        bool answering = false;
        QPointer<QFileDialog> dialog;
        int ticks = 0;
    };
    auto st = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, path, st] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (st->answering && (!st->dialog || dlg != st->dialog || !dlg->isVisible())) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (++st->ticks > 500) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!dlg || !dlg->isVisible())
            return;
        if (!st->answering) {
            st->answering = true;
            st->dialog = dlg;
            seen.title = dlg->windowTitle();
            seen.filters = dlg->nameFilters();
            seen.suffix = dlg->defaultSuffix();
            seen.save = dlg->acceptMode() == QFileDialog::AcceptSave;
            if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                seen.initialName = edit->text();
        }
        if (path.isEmpty()) {
            dlg->reject();
            return;
        }
        if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        else
            dlg->selectFile(path);
        QMetaObject::invokeMethod(dlg, "accept");
    });
    timer->start(10);
}

QStringList& openedUrls()
{
    static QStringList urls;
    return urls;
}

QString scratchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

namespace {

// Stands in for the user's browser: Help > Contents must not start one under the tests.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    void openUrl(const QUrl& url) { openedUrls().append(url.toString()); }
};

// How many tests a class run skipped, read from the plain-text log it wrote.
int skippedIn(const std::string& log)
{
    std::ifstream in(log);
    std::string line;
    int skipped = 0;
    while (std::getline(in, line)) {
        int passed = 0, failed = 0, n = 0;
        if (std::sscanf(line.c_str(), "Totals: %d passed, %d failed, %d skipped", &passed, &failed, &n) == 3)
            skipped += n;
    }
    return skipped;
}

}  // namespace

// Exit status: 0 when every test passed, 1 when one failed, kSkipped when none failed but
// some were skipped (ctest shows those as skipped, not passed).
constexpr int kSkipped = 77;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The tests never read or write the user's settings: their own organisation, in a
    // settings folder of their own.
    QCoreApplication::setOrganizationName(QStringLiteral("KinetaWorkshopTests"));
    QCoreApplication::setApplicationName(QStringLiteral("test_shell"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratchDir() + QStringLiteral("/settings"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratchDir() + QStringLiteral("/settings"));
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &urls, "openUrl");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratchDir() + QStringLiteral("/config")));
    // "test_shell Class... [QtTest options]" runs those classes; no class runs them all.
    std::vector<std::string> names;
    int first = 1;
    while (first < argc && registry().count(argv[first]))
        names.push_back(argv[first++]);
    if (names.empty()) {
        for (const auto& [name, make] : registry())
            names.push_back(name);
    }
    std::vector<std::string> options(argv + first, argv + argc);
    const bool ownLog = std::find(options.begin(), options.end(), "-o") == options.end();
    const std::string log = scratchDir().toStdString() + "/qtest.txt";
    int failed = 0, skipped = 0;
    for (const std::string& name : names) {
        std::vector<std::string> args{argv[0]};
        args.insert(args.end(), options.begin(), options.end());
        if (ownLog)  // the console as usual, and a copy for counting the skips
            args.insert(args.end(), {"-o", "-,txt", "-o", log + ",txt"});
        std::vector<char*> raw;
        for (std::string& a : args)
            raw.push_back(a.data());
        std::unique_ptr<QObject> test(registry()[name]());
        failed += QTest::qExec(test.get(), int(raw.size()), raw.data());
        if (ownLog)
            skipped += skippedIn(log);
    }
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    if (failed)
        return 1;
    return skipped ? kSkipped : 0;
}

#include "fixture.moc"

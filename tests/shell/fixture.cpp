#include "fixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstring>
#include <map>
#include <string>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

namespace {
std::map<std::string, TestFactory>& registry()
{
    static std::map<std::string, TestFactory> r;
    return r;
}
}  // namespace

void registerTest(const char* name, TestFactory make) { registry()[name] = make; }

void ShellFixture::open()
{
    if (amap.pophfile())
        amap.pophist(nullptr);
    resetWorldMode();
    amap.sethisto(False);
    amap.settorus(True);
    resetPalette();
    ascreen.createPalette();
    ascreen.setpopfreq(0);
    w = new MainWindow;
    messages = std::make_unique<RecordingMessageSink>();
    arule.load("");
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

QString scratchDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // "test_shell Class [QtTest options]" runs one class; no class runs them all.
    std::vector<std::string> names;
    int first = 1;
    if (argc > 1 && registry().count(argv[1])) {
        names.push_back(argv[1]);
        first = 2;
    } else {
        for (const auto& [name, make] : registry())
            names.push_back(name);
    }
    std::vector<char*> args{argv[0]};
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    int failed = 0;
    for (const std::string& name : names) {
        std::unique_ptr<QObject> test(registry()[name]());
        failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failed == 0 ? 0 : 1;
}

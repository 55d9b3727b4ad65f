// What a newcomer from Golly or from today's desktop reaches for, and what misbehaved on
// the way: Enter in the dashboard, menu letters clear of the accelerators, the speed shown,
// messages over the window, a foreign pattern's palette, radio speed items, population,
// the rule box, recent files and remembered settings, the title and pattern comments,
// Escape, Ctrl+Q, F1 and About, step sizes, and evaluator files that are no files.
#include <QAbstractButton>
#include <QClipboard>
#include <QActionGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/aboutdialog.h"
#include "shell/commands.h"
#include "shell/conveniences.h"
#include "shell/dashboard.h"
#include "shell/menu.h"
#include "shell/openfiles.h"
#include "shell/worldview.h"
#include "world/globals.h"

namespace {

// The path is joined from adjacent literals at compile time, so KINETA_SOURCE_DIR must be defined
// as a string literal.
const QString library = QStringLiteral(KINETA_SOURCE_DIR "/library");

// Writes the bytes unchanged and replaces a file of the same name. The stream is a temporary that
// is closed at the end of its statement, so the text is on file before the path is returned.
QString writeFile(const QString& name, const std::string& text)
{
    const QString path = scratchDir() + u'/' + name;
    std::ofstream(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc) << text;
    return path;
}

// Opens the FIFO for writing after a while if nobody else has: a reader blocked on it then
// goes on, and the test knows it had been blocked.
class FifoWatchdog {
public:
    // The thread starts inside the initialiser list and uses path, done and fired at once. They
    // are declared before worker, and members are initialised in declaration order, so they are
    // ready by then.
    explicit FifoWatchdog(const std::string& p)
        : path(p), worker([this] {
              // Up to 100 naps of 50 ms give the code under test about 5 seconds before the
              // watchdog steps in. Checking done between naps lets a quick test end early.
              for (int i = 0; i < 100 && !done; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              if (done)
                  return;
              // With O_NONBLOCK, opening a FIFO for writing fails when no reader has it open. A
              // valid descriptor therefore means that somebody was reading, and opening it also
              // releases a reader blocked in open.
              const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) {
                  fired = true;
                  ::close(fd);
              }
          })
    {
    }
    ~FifoWatchdog()
    {
        // The flag comes before the join, so the wait is normally no longer than one nap. The join
        // is required, because destroying a joinable std::thread ends the program.
        done = true;
        worker.join();
    }
    // Set by the worker and read by the test thread, hence atomic. Read it while the watchdog
    // still exists.
    std::atomic<bool> fired{false};

private:
    std::string path;
    std::atomic<bool> done{false};
    std::thread worker;
};

}  // namespace

// Puts a real window through whole user tasks and checks the world's cells, the globals, the
// dialogs and the stored settings. Each test function and data row gets a new window and empty
// settings. Modal dialogs block the command that opens them, so their answer is queued with
// answerNextModal or answerFileDialog before that command is issued. Messages go to a recording
// sink that tests read back, except where one test removes it to see real boxes. What the program
// updates by itself is polled with the QTRY macros, which keep the event loop running.
class TestNewcomer : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init()
    {
        // The settings are emptied before the window opens, so that nothing remembered by an
        // earlier run can reach it.
        QSettings().clear();
        f.open();
    }
    void cleanup()
    {
        arule.load("");
        f.close();
        // This comes after the close, so that anything stored while the window closes goes as
        // well.
        QSettings().clear();
    }

    // --- files that are no files ---

    void anEvaluatorNamedFifoNeverBlocks_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("command line or drop") << "open";
        QTest::newRow("Load User Evaluator") << "menu";
    }
    void anEvaluatorNamedFifoNeverBlocks()
    {
        QFETCH(QString, how);
        const QString path = scratchDir() + QStringLiteral("/pipe-%1.jco").arg(how);
        const QByteArray p = QFile::encodeName(path);
        ::unlink(p.constData());
        // mkfifo fails if the name already exists, which is why a pipe left by an interrupted run
        // is unlinked first.
        QVERIFY(::mkfifo(p.constData(), 0600) == 0);
        {
            // The watchdog must be running before the file is opened, since a blocked open would
            // never get as far as starting it. The braces end its life right after fired is read.
            FifoWatchdog watchdog(p.toStdString());
            if (how == QLatin1String("open")) {
                // openFile returns true here even though no evaluator gets loaded. The refusal
                // shows in the recorded message and in hasown, both checked below.
                QVERIFY(openFile(f.w, path));
            } else {
                SeenDialog seen;
                answerFileDialog(seen, path);
                f.w->command(cmd::LoadEvaluator);
            }
            QVERIFY2(!watchdog.fired, "the window waited on the pipe");
        }
        ::unlink(p.constData());
        // Exactly one message is allowed, so a refusal reported both by the loader and by its
        // caller would fail.
        QCOMPARE(int(f.messages->messages().size()), 1);
        QVERIFY(QString::fromStdString(f.messages->messages()[0])
                    .startsWith(QStringLiteral("Cannot open user evaluator file")));
        QVERIFY(!arule.hasown());
    }

    // --- faults ---

    void enterInTheDashboardStartsAndStops()
    {
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        // The button is looked up by object name, and clicking it starts the run that the first
        // Enter then has to stop.
        d->findChild<QAbstractButton*>(QStringLiteral("2"))->click();
        QVERIFY(running);
        d->activateWindow();
        // The key goes to the dialog itself and not to a button, so the dialog must handle it.
        // Return stops the run and must leave the dashboard open; the keypad's Enter below starts
        // it again.
        QTest::keyClick(d, Qt::Key_Return);
        QVERIFY(!running);
        QVERIFY(f.w->dashboard() && f.w->dashboard()->isVisible());
        QTest::keyClick(d, Qt::Key_Enter);
        QVERIFY(running);
        f.w->halt();
        // QDialog turns Enter into a click on its default button, so no push button here may be
        // the default or Enter would do that button's work instead. Buttons of other classes have
        // no such property and are skipped.
        for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
            if (auto* pb = qobject_cast<QPushButton*>(b))
                QVERIFY2(!pb->isDefault(), qPrintable(pb->text()));
    }

    void menuLettersAreNotAccelerators()
    {
        // Alt with the underlined letter of a top menu must open that menu, so it may not
        // be an accelerator of the table (Alt+R is Random Rule).
        for (QAction* a : f.w->menuBar()->actions()) {
            const QString t = a->text();
            const int amp = t.indexOf(u'&');
            QVERIFY2(amp >= 0 && amp + 1 < t.size(), qPrintable(t));
            const QChar letter = t.at(amp + 1).toUpper();
            // Qt's letter keys are consecutive, so the offset from A gives the key. For "R&un" the
            // letter is U, 20 places after A, and the key is Key_A + 20, which is Key_U.
            const int key = Qt::Key_A + (letter.unicode() - u'A');
            QVERIFY2(acceleratorCommand(key, Qt::AltModifier) == 0, qPrintable(t));
        }
        // The menu is reached through the action's QObject parent, so Start must be created as a
        // child of its menu for this to find the title.
        const auto* runMenu = qobject_cast<QMenu*>(f.w->action(cmd::Start)->parent());
        QCOMPARE(runMenu ? runMenu->title() : QString(), QStringLiteral("R&un"));
    }

    void speedShownAtSlowRates_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("waitMs");
        // At one generation per second, 3.3 seconds cover three full periods. At three per second,
        // 2.2 seconds cover six, enough to measure a rate.
        QTest::newRow("1 per second") << int(cmd::Speed1) << 1 << 3300;
        QTest::newRow("3 per second") << int(cmd::Speed3) << 3 << 2200;
    }
    void speedShownAtSlowRates()
    {
        QFETCH(int, command);
        QFETCH(int, rate);
        QFETCH(int, waitMs);
        f.w->command(command);
        f.w->command(cmd::Dashboard);
        f.w->command(cmd::Start);
        QTest::qWait(waitMs);
        // Rounding absorbs timer jitter: for the second row, anything from 2.5 up to just under
        // 3.5 counts as 3.
        QCOMPARE(qRound(f.w->achievedSpeed()), rate);
        // The label is copied while the run is still going, because the test is about what is
        // shown during a run, and it is compared only after the halt.
        const QString shown = f.w->dashboard()->findChild<QLabel*>(QStringLiteral("speed"))->text();
        f.w->halt();
        QCOMPARE(shown, QStringLiteral("%1 gen/s").arg(rate));
    }

    void commandLineMessagesSitOnTheWindowAndWarningsLookLikeWarnings()
    {
        // The program's own sink, not the recorder: real boxes.
        f.messages.reset();
        // The pattern is 400 cells wide and the world 320, so opening it has to produce a message.
        std::string wide = "x = 400, y = 1\n400o!\n";
        const QString big = writeFile(QStringLiteral("too-wide.rle"), wide);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QRect box;
        // The handler copies out the icon and the frame before accepting, since the box cannot be
        // relied on afterwards. A non-null rectangle also tells the test that the handler has run.
        answerNextModal([&](QWidget* m) {
            auto* b = qobject_cast<QMessageBox*>(m);
            QVERIFY(b);
            icon = b->icon();
            box = b->frameGeometry();
            b->accept();
        });
        openFilesWhenShown(f.w, {big});
        QTRY_VERIFY(!box.isNull());
        QCOMPARE(icon, QMessageBox::Warning);
        // Only the centre is tested, so a box that sticks out past the window's edge still passes.
        QVERIFY2(f.w->frameGeometry().contains(box.center()), "the box is not over the window");
        // The recorder is put back so that f.messages is not left null for code that uses it
        // later.
        f.messages = std::make_unique<RecordingMessageSink>();
    }

    void aForeignPatternGetsItsRulesPalette()
    {
        const PaletteTable fresh = defaultPalette;
        openFile(f.w, library + QStringLiteral("/crystal.jc"));
        // The first file must really change the palette. Without this check, the final comparison
        // would also hold if neither file had touched it.
        QVERIFY(vgapal != fresh);
        openFile(f.w, writeFile(QStringLiteral("palette-glider.rle"), "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n"));
        QVERIFY(f.messages->messages().empty());
        QCOMPARE(QString::fromLatin1(arule.name()), QStringLiteral("B3/S23"));
        QVERIFY(vgapal == fresh);
    }

    void speedChoicesAreRadioItems()
    {
        QAction* full = f.w->action(cmd::SpeedFull);
        QVERIFY(full->actionGroup() && full->actionGroup()->isExclusive());
        // An exclusive group unchecks only its own members, so one speed left in another group
        // could stay checked beside the new choice.
        for (int id : {cmd::SpeedMaximum, cmd::Speed1000, cmd::Speed300, cmd::Speed100, cmd::Speed30, cmd::Speed10,
                       cmd::Speed3, cmd::Speed1})
            QCOMPARE(f.w->action(id)->actionGroup(), full->actionGroup());
        f.w->action(cmd::Speed30)->trigger();
        QCOMPARE(f.w->speed(), 30);
        QVERIFY(!full->isChecked());
        QCOMPARE(full->actionGroup()->checkedAction(), f.w->action(cmd::Speed30));
    }

    // --- what Golly users reach for ---

    void populationOnTheDashboard()
    {
        fill(0);
        for (int i = 0; i < 7; ++i)
            cellAt(3 * i, 4) = byteOf(1);
        for (int i = 0; i < 3; ++i)
            cellAt(200, 10 + i) = byteOf(5);
        // The last cell of the 320 by 200 world, in the highest state, catches a count that stops
        // one cell or one state short. In all there are 7 + 3 + 1 = 11 live cells.
        cellAt(319, 199) = byteOf(255);
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        auto* population = d->findChild<QLabel*>(QStringLiteral("population"));
        auto* states = d->findChild<QLabel*>(QStringLiteral("states"));
        QCOMPARE(population->text(), QStringLiteral("11 live"));
        QVERIFY(!states->isVisible());
        d->findChild<QAbstractButton*>(QStringLiteral("statesButton"))->click();
        QVERIFY(states->isVisible());
        QCOMPARE(states->text(), QStringLiteral("1: 7, 5: 3, 255: 1"));
        // It follows the world without a command.
        cellAt(0, 0) = byteOf(5);
        // Cell (0, 0) was dead, since the first loop wrote to row 4, so the count rises from 11 to
        // 12. The cell is written straight into the plane, so the dashboard has to look for
        // itself.
        QTRY_COMPARE(population->text(), QStringLiteral("12 live"));
        fill(0);
        QTRY_COMPARE(states->text(), QStringLiteral("No live cells"));
    }

    void theRuleBoxChecksAsItIsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("good");
        QTest::newRow("life") << "B3/S23" << true;
        QTest::newRow("survival first") << "23/3" << true;
        QTest::newRow("generations") << "23/3/8" << true;
        QTest::newRow("algorithmic") << "n(12232)" << true;
        QTest::newRow("a digit 9") << "B39/S23" << false;
        QTest::newRow("bad family") << "q(12)" << false;
        QTest::newRow("empty") << "" << false;
    }
    void theRuleBoxChecksAsItIsTyped()
    {
        QFETCH(QString, text);
        QFETCH(bool, good);
        // The box is never shown: setting the text must be enough to run the check. The
        // explanation and the Ok button have to agree, with no text and Ok enabled for a good rule
        // and the reverse for a bad one.
        RuleBox box(f.w);
        box.entry()->setEditText(text);
        QCOMPARE(box.problem()->text().isEmpty(), good);
        QCOMPARE(box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), good);
    }

    void setRuleLoadsTheRuleAndRemembersIt()
    {
        for (const QString& rule : {QStringLiteral("B36/S23"), QStringLiteral("B3/S23")}) {
            answerNextModal([rule](QWidget* m) {
                auto* box = qobject_cast<RuleBox*>(m);
                QVERIFY(box);
                box->entry()->setEditText(rule);
                box->accept();
            });
            QTest::keyClick(f.w->view(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(QString::fromLatin1(arule.name()), rule);
        }
        // The list runs from newest to oldest, so the rule entered second comes first. The new box
        // built below must offer the same order.
        QCOMPARE(recentRules(), (QStringList{QStringLiteral("B3/S23"), QStringLiteral("B36/S23")}));
        RuleBox box(f.w);
        QCOMPARE(box.entry()->count(), 2);
        QCOMPARE(box.entry()->itemText(1), QStringLiteral("B36/S23"));
    }

    void recentFilesOpenAgain()
    {
        const QString a = writeFile(QStringLiteral("recent-a.rle"), "x = 1, y = 1\no!\n");
        const QString b = writeFile(QStringLiteral("recent-b.rle"), "x = 2, y = 1\n2o!\n");
        openFile(f.w, a);
        openFile(f.w, b);
        openFile(f.w, library + QStringLiteral("/classic.jcc"));
        QCOMPARE(recentFiles(), (QStringList{library + QStringLiteral("/classic.jcc"), b, a}));
        // At most ten, the newest first.
        for (int i = 0; i < 12; ++i)
            noteRecentFile(scratchDir() + QStringLiteral("/n%1.jcp").arg(i));
        // Three opened files and twelve noted names make fifteen, of which only n2 to n11 can
        // remain. This pushes out recent-a, so noting it again puts it back at the front as entry
        // 0.
        QCOMPARE(recentFiles().size(), 10);
        QCOMPARE(recentFiles().first(), scratchDir() + QStringLiteral("/n11.jcp"));
        noteRecentFile(a);
        // The world is emptied so that the live cell found at the end can only come from opening
        // the file through the menu.
        fill(0);
        // The menu lists them; choosing one opens it.
        QMenu* menu = nullptr;
        for (QMenu* m : f.w->menuBar()->findChildren<QMenu*>())
            if (m->title() == QStringLiteral("Recent &Files"))
                menu = m;
        QVERIFY(menu);
        // The entries are looked up only after aboutToShow, which is emitted by hand to have the
        // list filled without popping up the menu.
        emit menu->aboutToShow();
        auto* first = menu->findChild<QAction*>(QStringLiteral("recent0"));
        QVERIFY(first);
        QVERIFY(first->text().endsWith(QStringLiteral("recent-a.rle")));
        first->trigger();
        // A pattern of one cell is laid at (160, 100), the middle of the 320 by 200 world.
        QCOMPARE(cellAt(160, 100), byteOf(1));
        f.w->command(cmd::ClearRecentFiles);
        QVERIFY(recentFiles().isEmpty());
    }

    void settingsAreRememberedOnlyWhenAsked()
    {
        {
            QSettings s;
            s.setValue(QStringLiteral("window/zoom"), 2);
            // The speed is stored as its command id and not as a rate. Speed10 must come back as
            // 10 generations per second, so renumbering the commands changes what stored settings
            // mean.
            s.setValue(QStringLiteral("run/speed"), int(cmd::Speed10));
            s.setValue(QStringLiteral("run/stepSize"), 8);
            s.setValue(QStringLiteral("drawing/state"), 5);
        }
        // A window that was not asked reads nothing: the defaults stand.
        QCOMPARE(f.w->view()->size(), QSize(320, 200));
        QCOMPARE(f.w->speed(), 0);
        f.w->restoreSettings();
        // Zoom 2 doubles the 320 by 200 view to 640 by 400.
        QCOMPARE(f.w->view()->size(), QSize(640, 400));
        QCOMPARE(f.w->speed(), 10);
        QCOMPARE(f.w->stepSize(), 8L);
        QCOMPARE(int(f.w->drawingState()), 5);
        f.w->command(cmd::Zoom3);
        f.w->command(cmd::Speed300);
        f.w->setDrawingState(77);
        f.w->saveSettings();
        QSettings s;
        QCOMPARE(s.value(QStringLiteral("window/zoom")).toInt(), 3);
        QCOMPARE(s.value(QStringLiteral("run/speed")).toInt(), int(cmd::Speed300));
        QCOMPARE(s.value(QStringLiteral("drawing/state")).toInt(), 77);
        // Bad values are ignored.
        s.setValue(QStringLiteral("drawing/state"), 999);
        s.setValue(QStringLiteral("window/zoom"), 40);
        f.w->restoreSettings();
        QCOMPARE(int(f.w->drawingState()), 77);
    }

    void titleAndPatternInfo()
    {
        QCOMPARE(f.w->windowTitle(), QStringLiteral("Kineta Workshop"));
        // The name and author lines gain a label, while #C lines are kept bare. The last #C
        // follows the exclamation mark that ends the pattern, so it must not be listed.
        const QString path = writeFile(
            QStringLiteral("commented.rle"),
            "#N Glider\n#O A. Person\n#C The smallest spaceship.\n#C It moves.\n"
            "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n#C not a comment: after the pattern\n");
        openFile(f.w, path);
        QCOMPARE(f.w->windowTitle(), QStringLiteral("commented.rle - Kineta Workshop"));
        QCOMPARE(patternComments(path),
                 (QStringList{QStringLiteral("Name: Glider"), QStringLiteral("Author: A. Person"),
                              QStringLiteral("The smallest spaceship."), QStringLiteral("It moves.")}));
        QString shown;
        answerNextModal([&](QWidget* m) {
            shown = qobject_cast<QMessageBox*>(m)->text();
            qobject_cast<QMessageBox*>(m)->accept();
        });
        QTest::keyClick(f.w->view(), Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(shown, QStringLiteral(
                            "commented.rle\n\nName: Glider\nAuthor: A. Person\nThe smallest spaceship.\nIt moves."));
        // Other formats' comment lines.
        const QString mc = writeFile(QStringLiteral("c.mc"), "[M2] (x)\n#R B3/S23\n#C a macrocell note\n$$*$.*$**\n");
        // The #R line gives the rule and is not a comment, so only the #C text may come back.
        QCOMPARE(patternComments(mc), QStringList{QStringLiteral("a macrocell note")});
        const QString lif = writeFile(QStringLiteral("c.lif"), "#Life 1.06\n#D described\n0 0\n");
        QCOMPARE(patternComments(lif), QStringList{QStringLiteral("described")});
        const QString cells = writeFile(QStringLiteral("c.cells"), "!Name: x\n!\n.O\n");
        // A lone exclamation mark is an empty comment line and is kept as an empty string, so
        // blank lines within a description survive.
        QCOMPARE(patternComments(cells), (QStringList{QStringLiteral("Name: x"), QString()}));
    }

    void ordinaryShortcuts()
    {
        // Escape stops a run and never starts one.
        QTest::keyClick(f.w->view(), Qt::Key_Escape);
        QVERIFY(!running);
        f.w->command(cmd::Start);
        QVERIFY(running);
        QTest::keyClick(f.w->view(), Qt::Key_Escape);
        QVERIFY(!running);
        // F1 opens the guide in the browser.
        openedUrls().clear();
        QTest::keyClick(f.w->view(), Qt::Key_F1);
        QCOMPARE(openedUrls().size(), qsizetype(1));
        QVERIFY(openedUrls()[0].startsWith(QStringLiteral("file:///")));
        QVERIFY(openedUrls()[0].endsWith(QStringLiteral("guide.md")) ||
                openedUrls()[0].endsWith(QStringLiteral("guide.html")));
        // About shows the version.
        AboutDialog about(f.w);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("version"))->text(),
                 QStringLiteral("Version " KINETA_VERSION));
        // Ctrl+Q quits.
        QTest::keyClick(f.w->view(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!f.w->isVisible());
    }

    // --- the selection ---

    void aSelectionIsDraggedCopiedAndEdited()
    {
        fill(0);
        cellAt(10, 10) = byteOf(1);
        cellAt(12, 11) = byteOf(1);
        cellAt(14, 12) = byteOf(1);
        cellAt(200, 150) = byteOf(3);  // outside
        WorldView* v = f.w->view();
        const Qt::KeyboardModifiers sel = Qt::ControlModifier | Qt::ShiftModifier;
        // The drag runs from the bottom right to the top left, so the selection has to be put in
        // order: from 10 to 14 is 5 columns and from 10 to 12 is 3 rows.
        mouse(v, QEvent::MouseButtonPress, cellCentre(v, 14, 12), Qt::LeftButton, Qt::LeftButton, sel);
        mouse(v, QEvent::MouseMove, cellCentre(v, 10, 10), Qt::NoButton, Qt::LeftButton, sel);
        mouse(v, QEvent::MouseButtonRelease, cellCentre(v, 10, 10), Qt::LeftButton, Qt::NoButton, sel);
        QCOMPARE(v->selection(), (CellRect{10, 10, 5, 3}));
        // Selecting drew nothing.
        QCOMPARE(cellAt(14, 12), byteOf(1));
        QCOMPARE(cellAt(11, 10), uint8_t(0));

        QTest::keyClick(v, Qt::Key_C, sel);
        const QString text = QApplication::clipboard()->text();
        // The identity rule has no name elsewhere: the copy says so in a comment line first.
        QVERIFY2(text.startsWith(QStringLiteral("#C Kineta Workshop: a rule of its own; keep the current rule\n"
                                                "x = 5, y = 3")),
                 qPrintable(text));
        // Dead cells at the end of a row are left out: the rows are "o", "2bo" and "4bo", parted
        // by dollar signs.
        QVERIFY2(text.contains(QStringLiteral("o$2bo$4bo!")), qPrintable(text));
        // The image holds one pixel per cell, whatever the zoom of the view.
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(5, 3));

        QTest::keyClick(v, Qt::Key_Delete, Qt::ShiftModifier);  // clear outside
        QCOMPARE(cellAt(200, 150), uint8_t(0));
        QCOMPARE(cellAt(12, 11), byteOf(1));
        // The flip stays inside the selection: column x goes to 24 - x, so 10 and 14 change places
        // and 12 stays.
        f.w->command(cmd::FlipLeftRight);  // o4b / 2bo2b / 4bo becomes 4bo / 2bo2b / o4b
        QCOMPARE(cellAt(14, 10), byteOf(1));
        QCOMPARE(cellAt(10, 10), uint8_t(0));
        QCOMPARE(cellAt(10, 12), byteOf(1));
        // Row y goes to 22 - y. The two flips together are a half turn, which maps this diagonal
        // onto itself, so the first layout is back.
        f.w->command(cmd::FlipTopBottom);  // back to the diagonal from (10, 10)
        QCOMPARE(cellAt(10, 10), byteOf(1));
        QCOMPARE(cellAt(14, 12), byteOf(1));
        QTest::keyClick(v, Qt::Key_X, Qt::ControlModifier);  // cut
        for (int y = 10; y < 13; ++y)
            for (int x = 10; x < 15; ++x)
                QCOMPARE(cellAt(x, y), uint8_t(0));
        // Undo takes back the cut, then the flips and the clear.
        f.w->command(cmd::Undo);
        QCOMPARE(cellAt(12, 11), byteOf(1));
        // The three further undos take back the second flip, the first flip and the clearing, in
        // that order. Only the last one can bring back the cell outside the selection.
        for (int i = 0; i < 3; ++i)
            f.w->command(cmd::Undo);
        QCOMPARE(cellAt(200, 150), byteOf(3));

        // Random fill: every cell at 100 %, none at 0 %.
        f.w->setDrawingState(9);
        // The full fill comes first, so that 0 % has live cells to remove and cannot pass by
        // leaving the block alone.
        for (const int percent : {100, 0}) {
            answerNextModal([percent](QWidget* m) {
                auto* d = qobject_cast<QInputDialog*>(m);
                d->setIntValue(percent);
                d->accept();
            });
            QTest::keyClick(v, Qt::Key_5, Qt::ControlModifier);
            for (int y = 10; y < 13; ++y)
                for (int x = 10; x < 15; ++x)
                    QCOMPARE(cellAt(x, y), percent ? byteOf(9) : uint8_t(0));
        }
        QCOMPARE(cellAt(200, 150), byteOf(3));
    }

    void rotatingTurnsTheBlockAboutItsCentre()
    {
        fill(0);
        for (int x = 100; x <= 102; ++x)
            cellAt(x, 50) = byteOf(1);
        // A bare bar of three looks the same after a turn either way, so the odd state is what
        // shows the direction.
        cellAt(100, 51) = byteOf(2);  // a corner to tell the turns apart
        f.w->view()->setSelection(CellRect{100, 50, 3, 2});
        f.w->command(cmd::RotateClockwise);
        // The 3 x 2 block becomes 2 x 3 about the same centre, the half cell rounded towards
        // the old corner (so that turning back returns it): top left (100 + 1/2, 50 - 1/2).
        QCOMPARE(f.w->view()->selection(), (CellRect{100, 50, 2, 3}));
        // Clockwise, the bottom row (2 at its left) becomes the left column, 2 at the top,
        // and the top row the right column.
        QCOMPARE(cellAt(100, 50), byteOf(2));
        QCOMPARE(cellAt(100, 51), uint8_t(0));
        for (int y = 50; y <= 52; ++y)
            QCOMPARE(cellAt(101, y), byteOf(1));
        // This cell belonged to the wide block but lies outside the turned one, so the rotation
        // must also clear what it leaves behind.
        QCOMPARE(cellAt(102, 50), uint8_t(0));
        // Turning back must restore both cells and selection exactly. That works only if the half
        // cell is rounded so that the two directions cancel, or the block would creep with each
        // pair of turns.
        f.w->command(cmd::RotateAnticlockwise);
        QCOMPARE(f.w->view()->selection(), (CellRect{100, 50, 3, 2}));
        for (int x = 100; x <= 102; ++x)
            QCOMPARE(cellAt(x, 50), byteOf(1));
        QCOMPARE(cellAt(100, 51), byteOf(2));
    }

    void pastingAtAPlace()
    {
        fill(0);
        cellAt(5, 5) = byteOf(4);
        WorldView* v = f.w->view();
        // With a selection Ctrl+V puts the pattern at its corner and keeps the rest.
        QApplication::clipboard()->setText(QStringLiteral("x = 2, y = 2\n2o$2o!\n"));
        // The selection is larger than the 2 by 2 pattern, so only its top left corner decides the
        // place. The cell at (52, 60) must stay dead.
        v->setSelection(CellRect{50, 60, 10, 10});
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(cellAt(5, 5), byteOf(4));
        for (int y = 60; y <= 61; ++y)
            for (int x = 50; x <= 51; ++x)
                QCOMPARE(cellAt(x, y), byteOf(1));
        QCOMPARE(cellAt(52, 60), uint8_t(0));
        // A floating paste follows the pointer and is laid where the left button clicks.
        v->setSelection(CellRect{});
        QApplication::clipboard()->setText(QStringLiteral("x = 3, y = 1\n3o!\n"));
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(v->floating());
        mouse(v, QEvent::MouseMove, cellCentre(v, 200, 100), Qt::NoButton, Qt::NoButton);
        // The pointer marks the pattern's top left cell, so the three cells are laid at x = 200 to
        // 202.
        QCOMPARE(v->floatingAt(), QPoint(200, 100));
        mouse(v, QEvent::MouseButtonPress, cellCentre(v, 200, 100), Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, cellCentre(v, 200, 100), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!v->floating());
        for (int x = 200; x <= 202; ++x)
            QCOMPARE(cellAt(x, 100), byteOf(1));
        QCOMPARE(cellAt(5, 5), byteOf(4));
        // Escape drops one; nothing is laid.
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(v, Qt::Key_Escape);
        QVERIFY(!v->floating());
        // One undo must take back the laid row. Had the paste dropped by Escape left an undo step
        // of its own, this undo would be spent on it and (201, 100) would still be live.
        f.w->command(cmd::Undo);
        QCOMPARE(cellAt(201, 100), uint8_t(0));
    }

    void stepSizes()
    {
        QVERIFY(f.w->action(cmd::StepSize1)->isChecked());
        // The fixed sizes have consecutive ids and double from 1, so the id two places on stands
        // for 4.
        f.w->action(cmd::StepSize1 + 2)->trigger();  // 4
        QCOMPARE(f.w->stepSize(), 4L);
        QVERIFY(!f.w->action(cmd::StepSize1)->isChecked());
        f.w->command(cmd::Step);
        QCOMPARE(generation, 4);
        // A typed size.
        answerNextModal([](QWidget* m) {
            auto* d = qobject_cast<QInputDialog*>(m);
            QVERIFY(d);
            d->setIntValue(10);
            d->accept();
        });
        f.w->command(cmd::StepSize);
        QCOMPARE(f.w->stepSize(), 10L);
        // The typed 10 matches none of the doubling sizes, so the item for 4 has to lose its check
        // mark.
        QVERIFY(!f.w->action(cmd::StepSize1 + 2)->isChecked());
        f.w->command(cmd::Step);
        // The counter stood at 4 after the first step, and ten more generations make 14.
        QCOMPARE(generation, 14);
        // A step of a million generations takes input meanwhile: Escape ends it early.
        f.w->setStepSize(1L << 20);
        QCOMPARE(f.w->stepSize(), 1L << 20);
        const int32_t before = generation;
        // The timer is set before the command because Step does not return until the step is over.
        // It can fire only if the step lets the event loop run meanwhile.
        QTimer::singleShot(200, f.w, [this] { QTest::keyClick(f.w->view(), Qt::Key_Escape); });
        f.w->command(cmd::Step);
        // Both bounds matter: the step must have begun, and it must have ended short of its
        // 1,048,576 generations.
        QVERIFY(generation > before);
        QVERIFY(generation < before + (1 << 20));
        f.w->setStepSize(10);
        // The step cut short left the counter at an unpredictable value, so it is put back to 14
        // before the next part.
        ascreen.setgeneration(14);
        // Running at full speed paints once per step.
        const qint64 p0 = f.w->view()->paints(), g0 = f.w->runGenerations();
        f.w->command(cmd::Start);
        QTRY_VERIFY(f.w->runGenerations() - g0 >= 200);
        f.w->halt();
        const qint64 steps = (f.w->runGenerations() - g0) / 10;
        const qint64 paints = f.w->view()->paints() - p0;
        // At least 200 generations in steps of 10 are 20 steps, which allows 23 paints at that
        // point. The 3 leave room for paints that do not come from a step.
        QVERIFY2(paints <= steps + 3, qPrintable(QStringLiteral("%1 paints for %2 steps").arg(paints).arg(steps)));
        // Halting must not cut a step in two, so the generations run are a multiple of the step
        // size.
        QCOMPARE((f.w->runGenerations() - g0) % 10, qint64(0));
    }
};

KINETA_REGISTER_TEST(TestNewcomer)
#include "test_newcomer.moc"

// Menu 101 and accelerator table 101 on the real window: keys issue their commands (ahead
// of menu mnemonics), grayed commands cannot be issued by key, and the menu-initialisation
// rules set graying, check marks and titles from the program's state.
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

// Drives a real window with synthetic key clicks, direct commands and menu triggers, then reads
// the outcome from the commandIssued signal, the action states and the program's globals. Qt Test
// runs init and cleanup around each test function and each data row, so a row starts on a newly
// opened window. The rule, map and run flag are globals outside the window, so a test that starts
// a run stops it again. initMenu is what brings graying, check marks and titles up to date, so
// tests that change state directly call it, or open a menu, before reading them.
class TestMenu : public QObject {
    Q_OBJECT
    ShellFixture f;

    QAction* act(int id) { return f.w->action(id); }

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    void acceleratorIssuesItsCommand_data()
    {
        // The columns are plain int because QFETCH must name exactly the type given here. The enum
        // values are therefore cast in the rows and turned back into Qt types at the click.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        QTest::newRow("Alt+R random rule, not the Run menu")
            << int(Qt::Key_R) << int(Qt::AltModifier) << int(cmd::RandomRule);
        QTest::newRow("Alt+M random map") << int(Qt::Key_M) << int(Qt::AltModifier) << int(cmd::RandomMap);
        QTest::newRow("Alt+S swap planes") << int(Qt::Key_S) << int(Qt::AltModifier) << int(cmd::SwapPlanes);
        QTest::newRow("Alt+C copy map") << int(Qt::Key_C) << int(Qt::AltModifier) << int(cmd::CopyMap);
        QTest::newRow("Ctrl+C copy screen") << int(Qt::Key_C) << int(Qt::ControlModifier) << int(cmd::CopyScreen);
        QTest::newRow("Enter start") << int(Qt::Key_Return) << 0 << int(cmd::Start);
        // Qt reports the keypad's Enter as a key of its own that also carries KeypadModifier, so
        // this row fails if the table is matched on Key_Return or on empty modifiers alone.
        QTest::newRow("keypad Enter start") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(cmd::Start);
        QTest::newRow("Space step") << int(Qt::Key_Space) << 0 << int(cmd::Step);
        QTest::newRow("Ctrl+H histogram") << int(Qt::Key_H) << int(Qt::ControlModifier) << int(cmd::ShowHistogram);
        QTest::newRow("Ctrl+W wrap") << int(Qt::Key_W) << int(Qt::ControlModifier) << int(cmd::Wrap);
        QTest::newRow("Ctrl+2 zoom") << int(Qt::Key_2) << int(Qt::ControlModifier) << int(cmd::Zoom2);
        QTest::newRow("Ctrl+D dashboard") << int(Qt::Key_D) << int(Qt::ControlModifier) << int(cmd::Dashboard);
        QTest::newRow("Ctrl+B bitplanes") << int(Qt::Key_B) << int(Qt::ControlModifier) << int(cmd::Bitplanes);
    }
    void acceleratorIssuesItsCommand()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        // The spy is made before the click and the click is delivered synchronously, so the count
        // can be read straight away. Exactly one emission also rules out the same key being
        // handled twice.
        QSignalSpy spy(f.w, &MainWindow::commandIssued);
        QTest::keyClick(f.w->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), command);
        // Alt with a letter could also open a top menu by its mnemonic. No active popup shows that
        // the accelerator took the key first.
        QVERIFY(!QApplication::activePopupWidget());
        // The two Enter rows leave a run going. Start is a toggle, so issuing it again ends the
        // run before cleanup closes the window.
        if (running)
            f.w->command(cmd::Start);
    }

    void altRBuildsARandomRule()
    {
        QTest::keyClick(f.w->view(), Qt::Key_R, Qt::AltModifier);
        // The name is rebuilt from the number the rule itself reports: if getrandth gives 7, the
        // name must be "Random-7". The test thus holds for whichever rule was drawn.
        QCOMPARE(QString::fromLatin1(arule.name()), QStringLiteral("Random-%1").arg(arule.getrandth()));
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Keys whose command is grayed, or that are no command at all, do nothing.
    void keysOfGrayedCommandsDoNothing_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Z without a log") << int(Qt::Key_Z) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+T without MIDI output") << int(Qt::Key_T) << int(Qt::ControlModifier);
        QTest::newRow("Shift+Space is not Space") << int(Qt::Key_Space) << int(Qt::ShiftModifier);
        // Modifiers have to match exactly. A table that only tested whether Alt is among the
        // pressed modifiers would issue Random Rule here.
        QTest::newRow("Ctrl+Alt+R is not Alt+R") << int(Qt::Key_R) << int(Qt::ControlModifier | Qt::AltModifier);
    }
    void keysOfGrayedCommandsDoNothing()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QSignalSpy spy(f.w, &MainWindow::commandIssued);
        QTest::keyClick(f.w->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), 0);
    }

    void openDialogGraysItsItemAndItsKey()
    {
        // The first Ctrl+D has to open the dashboard, which makes the same key a grayed command
        // for the rest of the test.
        QTest::keyClick(f.w->view(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(f.w->dashboard());
        f.w->initMenu();
        QVERIFY(!act(cmd::Dashboard)->isEnabled());
        // The open dashboard may hold the activation. Giving the focus back to the view makes sure
        // the second Ctrl+D is tried on the main window's accelerators.
        f.w->activateWindow();
        f.w->view()->setFocus();
        QSignalSpy spy(f.w, &MainWindow::commandIssued);
        QTest::keyClick(f.w->view(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(spy.count(), 0);
        // Counting children by object name shows that no second dashboard was built, which the
        // silent signal alone would not prove.
        QCOMPARE(f.w->findChildren<QDialog*>(QStringLiteral("dialog103")).size(), 1);

        f.w->command(cmd::AlgorithmicRule);
        f.w->command(cmd::Bitplanes);
        f.w->command(cmd::Texture);
        f.w->initMenu();
        for (int id : {cmd::AlgorithmicRule, cmd::Bitplanes, cmd::Texture})
            QVERIFY2(!act(id)->isEnabled(), qPrintable(QString::number(id)));
        f.w->dashboard()->close();
        // QTRY_VERIFY runs the event loop while it waits, so a dashboard that is only released in
        // a later event still passes. The menu is recomputed after that, not before.
        QTRY_VERIFY(!f.w->dashboard());
        f.w->initMenu();
        QVERIFY(act(cmd::Dashboard)->isEnabled());
    }

    void menuActionsIssueCommands()
    {
        // Triggering the QAction takes the menu's route instead of the key's. Both routes must end
        // in the same signal, here once per trigger, while the histogram goes on and off again.
        QSignalSpy spy(f.w, &MainWindow::commandIssued);
        act(cmd::ShowHistogram)->trigger();
        QVERIFY(amap.gethisto());
        act(cmd::ShowHistogram)->trigger();
        QVERIFY(!amap.gethisto());
        QCOMPARE(spy.count(), 2);
    }

    // World items: exactly one check mark, Wrap checked and grayed for the sum worlds.
    void worldCheckMarks_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("torus");
        QTest::addColumn<bool>("wrapChecked");
        QTest::addColumn<bool>("wrapEnabled");
        QTest::newRow("1-D 8 open") << int(cmd::World1D8) << false << false << true;
        QTest::newRow("1-D 4 wrapped") << int(cmd::World1D4) << true << true << true;
        QTest::newRow("1-D 2 open") << int(cmd::World1D2) << false << false << true;
        QTest::newRow("2-D 8 wrapped") << int(cmd::World2D8) << true << true << true;
        // The map is open, yet Wrap must be checked: for the sum worlds the mark follows the kind
        // of world and not amap.torus(), and graying keeps it from being changed.
        QTest::newRow("sum of 8, open map") << int(cmd::WorldSum8) << false << true << false;
        QTest::newRow("sum of 4, open map") << int(cmd::WorldSum4) << false << true << false;
    }
    void worldCheckMarks()
    {
        QFETCH(int, command);
        QFETCH(bool, torus);
        QFETCH(bool, wrapChecked);
        QFETCH(bool, wrapEnabled);
        // Start from another world so that the check mark has to move.
        f.w->command(cmd::World1D8);
        amap.settorus(torus ? True : False);
        f.w->command(command);
        f.w->initMenu();
        // Comparing with id == command demands one checked item and six unchecked ones. For
        // World2D8, only the fourth id in this list may be checked.
        for (int id : {cmd::World1D8, cmd::World1D4, cmd::World1D2, cmd::World2D8, cmd::WorldSum8, cmd::WorldSum4,
                       cmd::WorldEvaluator})
            QCOMPARE(act(id)->isChecked(), id == command);
        QCOMPARE(act(cmd::Wrap)->isChecked(), wrapChecked);
        QCOMPARE(act(cmd::Wrap)->isEnabled(), wrapEnabled);
        QVERIFY(!owncode);
    }

    void wrapTogglesTheMap()
    {
        // The old value is read instead of assumed, so the test holds whether the map starts open
        // or wrapped.
        const Boolean before = amap.torus();
        QTest::keyClick(f.w->view(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(amap.torus(), before ? False : True);
    }

    void stateDependentItems()
    {
        f.w->initMenu();
        QCOMPARE(act(cmd::Movie)->text(), QStringLiteral("Make &Movie..."));
        QCOMPARE(act(cmd::PopulationLog)->text(), QStringLiteral("Population &Log..."));
        QVERIFY(!act(cmd::DumpPopulation)->isEnabled());
        QVERIFY(!act(cmd::PopulationLogOptions)->isEnabled());
        QVERIFY(!act(cmd::WorldEvaluator)->isEnabled());
        QVERIFY(!act(cmd::EvaluatorSettings)->isEnabled());
        QVERIFY(!act(cmd::LoadSoundTrack)->isEnabled());
        QVERIFY(!act(cmd::CloseSoundTrack)->isEnabled());
        // Help > Contents opens the guide; Search stays grayed.
        QVERIFY(act(cmd::HelpContents)->isEnabled());
        QVERIFY(!act(cmd::HelpSearch)->isEnabled());

        // pophist takes a C string, so the path is encoded to bytes here and decoded again below
        // to ask for the file's size.
        const QByteArray log = QFile::encodeName(scratchDir() + QStringLiteral("/menu.jch"));
        QVERIFY(amap.pophist(log.constData()));
        f.w->initMenu();
        QCOMPARE(act(cmd::PopulationLog)->text(), QStringLiteral("Close Population &Log"));
        QVERIFY(act(cmd::DumpPopulation)->isEnabled());
        QVERIFY(act(cmd::PopulationLogOptions)->isEnabled());
        // With the log open Ctrl+Z writes a record.
        const qint64 before = QFileInfo(QString::fromLocal8Bit(log)).size();
        // The size is compared as soon as the click returns, so the record must have reached the
        // file by then and not wait in a buffer until the log is closed.
        QTest::keyClick(f.w->view(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(QFileInfo(QString::fromLocal8Bit(log)).size() > before);
        // The item closes the log again.
        f.w->command(cmd::PopulationLog);
        QVERIFY(!amap.pophfile());

        // The histogram is switched on at the map, past the command, so the check mark can only
        // come from initMenu reading the map.
        amap.sethisto(True);
        f.w->initMenu();
        QVERIFY(act(cmd::ShowHistogram)->isChecked());
    }

    void pasteFollowsTheClipboard()
    {
        // The clipboard outlives a single window, so it is emptied first. Otherwise contents left
        // by an earlier copy could enable Paste.
        QApplication::clipboard()->clear();
        f.w->initMenu();
        QVERIFY(!act(cmd::Paste)->isEnabled());
        f.w->command(cmd::CopyMap);
        f.w->initMenu();
        QVERIFY(act(cmd::Paste)->isEnabled());
    }

    void startItemIsRetitledByTheRunState()
    {
        QCOMPARE(act(cmd::Start)->text(), QStringLiteral("&Start\tEnter"));
        // No initMenu comes between the command and the check: the title must change with the run
        // state itself. The second Start ends the run before cleanup.
        f.w->command(cmd::Start);
        QCOMPARE(act(cmd::Start)->text(), QStringLiteral("&Stop\tEnter"));
        f.w->command(cmd::Start);
        QCOMPARE(act(cmd::Start)->text(), QStringLiteral("&Start\tEnter"));
    }

    void openingAMenuInitialisesIt()
    {
        // The map is changed without the command and without initMenu, so the check mark read
        // below is right only if opening the menu brings it up to date.
        amap.sethisto(True);
        QMenu* options = nullptr;
        // The submenu is found by its title with the ampersand included, so moving the mnemonic or
        // renaming the menu makes the QVERIFY below fail.
        for (QAction* a : f.w->menuBar()->actions())
            if (a->text() == QStringLiteral("&Options"))
                options = a->menu();
        QVERIFY(options);
        options->popup(QPoint(0, 0));
        QTRY_VERIFY(options->isVisible());
        QVERIFY(act(cmd::ShowHistogram)->isChecked());
        options->hide();
    }
};

KINETA_REGISTER_TEST(TestMenu)
#include "test_menu.moc"

// What users of the desktop program take for granted: the keys after menus and dialogs,
// dialogs whose texts fit and that open beside the world, cells of one size at any scale,
// run speeds, opening files from the command line and by dropping them, drawing cells with
// the mouse and undoing it, the larger zooms and Ctrl+wheel.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <cstring>
#include <set>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "platform/question.h"
#include "rules/rule.h"
#include "shell/aboutdialog.h"
#include "shell/bitplanedialog.h"
#include "shell/ruledialog.h"
#include "shell/texturedialog.h"
#include "shell/cmdline.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
#include "shell/drawingstatedialog.h"
#include "shell/filecommands.h"
#include "shell/menu.h"
#include "shell/openfiles.h"
#include "shell/poplogdialog.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/turn.h"

namespace {

// KINETA_SOURCE_DIR must be defined as a string literal, because it is joined to the suffix at
// compile time. Tests append names such as "/life.jc", slash included.
const QString library = QStringLiteral(KINETA_SOURCE_DIR "/library");

// A world whose every cell tells where it is: state (x + 7y) mod 251, never repeating
// along a row or a column within 251 cells.
void fillNumbered()
{
    // Neighbours differ by 1 along a row and by 7 down a column, so a world moved by a single cell
    // compares as different: (1, 0) holds 1, (0, 1) holds 7 and (244, 1) wraps to 0. Cells store
    // byteOf(state), not the state itself, so expected values must pass through byteOf too.
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            cellAt(x, y) = byteOf(uint8_t((x + 7 * y) % 251));
}

// Cells holding state s, as (x, y) pairs.
std::set<std::pair<int, int>> cellsOf(uint8_t s)
{
    // Scans the whole world, so the size of the set is also the number of cells in that state. The
    // tests use this to count what a stroke drew.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            if (cellAt(x, y) == byteOf(s))
                out.insert({x, y});
    return out;
}

// Every cell of the set reachable from start through the eight neighbours.
bool connected(const std::set<std::pair<int, int>>& cells, std::pair<int, int> start)
{
    std::set<std::pair<int, int>> seen{start};
    std::vector<std::pair<int, int>> todo{start};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::pair<int, int> n{x + dx, y + dy};
                // insert() reports false for a cell seen before, so each cell is pushed at most
                // once and the loop ends. This also disposes of dx = dy = 0, the cell itself.
                if (cells.count(n) && seen.insert(n).second)
                    todo.push_back(n);
            }
    }
    // Everything reached lies in the set, so equal sizes mean that no cell was left out.
    return seen.size() == cells.size();
}

// Texts that do not fit their widget: each label's and button's size hint against the
// geometry the layout gave it.
QStringList cutTexts(QWidget* dialog)
{
    // The dialog must already be shown and laid out, since hidden widgets are passed over and the
    // sizes compared are the current ones. An empty list means that everything fits. An entry
    // reads like "OK (60x20 < 75x23)", actual size first and wanted size second.
    QStringList cut;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        else
            continue;
        if (text.isEmpty())
            continue;
        const QSize hint = w->sizeHint();
        if (w->width() < hint.width() || w->height() < hint.height())
            cut.append(QStringLiteral("%1 (%2x%3 < %4x%5)")
                           .arg(text)
                           .arg(w->width())
                           .arg(w->height())
                           .arg(hint.width())
                           .arg(hint.height()));
    }
    return cut;
}

// Covers the world view alone, in global coordinates, and not the window's frame or menu bar, so a
// dialog lying over those does not count as covering the world.
QRect worldOnScreen(MainWindow* w) { return QRect(w->view()->mapToGlobal(QPoint(0, 0)), w->view()->size()); }

}  // namespace

// Drives a real main window with synthetic keys, mouse, wheel and drop events, then compares the
// result with the global world, rule, map and screen objects. QtTest runs init() and cleanup()
// around each test function and again around each row of its _data function, so rows don't share a
// window. Tests of a run take the generation and paint counters before Start and after halt() and
// work with the difference. A failed check returns from its test function at once, skipping the
// rest of it.
class TestHabits : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup()
    {
        QApplication::setFont(QFont());
        f.close();
    }

    // --- keys after menus and dialogs ---

    void arrowsScrollAfterAMenuOrADialogCloses_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("menu closed with Escape") << "menu";
        QTest::newRow("modal dialog closed") << "about";
        QTest::newRow("file dialog cancelled") << "file";
    }
    // Each branch opens something that takes the keyboard and closes it again. The common part
    // then checks that focus is back on the view and that the arrows move the world.
    void arrowsScrollAfterAMenuOrADialogCloses()
    {
        QFETCH(QString, after);
        if (after == "menu") {
            QMenuBar* bar = f.w->menuBar();
            // The menu is picked by its position, the third title in the bar. It is opened with a
            // real click so that the popup takes the keyboard as it does for a user.
            QAction* run = bar->actions().at(2);
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(run).center());
            QTRY_VERIFY(QApplication::activePopupWidget());
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else if (after == "about") {
            // The answer is set up before the command, because a modal dialog holds up the call
            // that opens it until somebody closes it.
            answerNextModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
            f.w->command(cmd::About);
        } else {
            SeenDialog seen;
            answerFileDialog(seen, QString());
            f.w->command(cmd::LoadPattern);
            // Proves that the file dialog really came up; otherwise the focus check below would
            // pass without having tested anything.
            QCOMPARE(seen.title, QStringLiteral("Pattern File"));
        }
        // The window's focus widget is where its keys go once it is active again.
        QTRY_COMPARE(f.w->focusWidget(), static_cast<QWidget*>(f.w->view()));
        fillNumbered();
        const std::vector<uint8_t> before = worldCells();
        QTest::keyClick(f.w->focusWidget(), Qt::Key_Left);
        // Left moves the world one cell to the left, so the corner now shows what was at (1, 0),
        // which is index 1 of the row-by-row copy.
        QCOMPARE(cellAt(0, 0), before[1]);
        QTest::keyClick(f.w->focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
        // Shift+Right moves ten cells the other way, on top of the one to the left. What reaches
        // (10, 5) was at (0, 5) before this key and at (1, 5) in the copy, which is state (1 + 35)
        // mod 251 = 36.
        QCOMPARE(cellAt(10, 5), before[5 * WORLD_W + 1]);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // --- dialogs ---

    void noDialogTextIsCut_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("16 pt") << 16;
    }
    void noDialogTextIsCut()
    {
        QFETCH(int, points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        // The font is set before any of the dialogs is created. The comparison of point sizes
        // further down proves that each one took it over, so a row can't pass at the wrong size.
        QApplication::setFont(font);
        // The byte array from encodeName is a temporary that lives until the end of the full
        // expression, so constData() stays valid for the duration of the call.
        QVERIFY(arule.load(QFile::encodeName(library + QStringLiteral("/rock-paper-scissors.jc")).constData()));

        // These dialogs come into being through their commands, so the commands must run before
        // the window is asked for the pointers. A pointer still null is caught by the QVERIFY in
        // the loop.
        for (int id : {cmd::Dashboard, cmd::Bitplanes, cmd::Texture, cmd::AlgorithmicRule})
            f.w->command(id);
        QList<QDialog*> dialogs{static_cast<QDialog*>(f.w->dashboard()), f.w->bitplaneDialog(), f.w->textureDialog(),
                                f.w->ruleDialog()};
        // These are local objects opened with show() instead of being run modally, so that they
        // don't block and the same loop can measure them.
        AboutDialog about(f.w);
        PopLogDialog popLog(f.w);
        DrawingStateDialog drawing(f.w, 1);
        dialogs << &about << &popLog << &drawing;
        for (QDialog* d : dialogs) {
            QVERIFY(d);
            d->show();
            // The layout's sizes are meaningful once the window is on screen, so the texts are
            // measured after this wait.
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QCOMPARE(d->font().pointSize(), points);
            const QStringList cut = cutTexts(d);
            QVERIFY2(cut.isEmpty(), qPrintable(d->windowTitle() + QStringLiteral(": ") + cut.join(u',')));
            if (d == &about || d == &popLog || d == &drawing)
                d->hide();
        }
    }

    // The numbers are the widgets' object names. Other tests and code look widgets up by such
    // names, so both the names and their order are pinned here.
    void ruleDialogKeepsItsIdsAndTabOrder()
    {
        f.w->command(cmd::AlgorithmicRule);
        QWidget* d = f.w->ruleDialog();
        QStringList chain;
        QWidget* w = d;
        // The focus chain is a ring, so the walk ends when it comes back to the dialog. The limit
        // of 40 names guards against a chain that never does, and is well above the 13 names
        // expected.
        do {
            w = w->nextInFocusChain();
            // The chain also holds widgets that Tab skips and unnamed inner parts of controls.
            // Both are left out, as is anything that belongs to another window.
            if (w != d && (w->focusPolicy() & Qt::TabFocus) && w->window() == d && !w->objectName().isEmpty())
                chain.append(w->objectName());
        } while (w != d && chain.size() < 40);
        QCOMPARE(chain, QStringList({"1061", "1064", "1065", "1062", "1068", "1069", "1070", "1071", "1072", "1063",
                                     "1066", "1137", "1"}));
    }

    void dashboardElidesALongRuleName()
    {
        const QString longName = scratchDir() + QStringLiteral("/a-rather-long-rule-name-for-a-small-dashboard.jc");
        // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
        QFile::remove(longName);
        QVERIFY(QFile::copy(library + QStringLiteral("/life.jc"), longName));
        f.w->command(cmd::Dashboard);
        fileCommandOn(f.w, cmd::LoadRule, longName);
        auto* name = f.w->dashboard()->findChild<QLabel*>(QStringLiteral("1142"));
        // The tooltip keeps the whole name, without directory or extension, while the label itself
        // may be shortened.
        QCOMPARE(name->toolTip(), QStringLiteral("a-rather-long-rule-name-for-a-small-dashboard"));
        // U+2026 is the ellipsis. Together with the two checks below it shows that the middle of
        // the name was taken out and both ends kept.
        QVERIFY(name->text().contains(QChar(0x2026)));
        QVERIFY(name->text().startsWith(QStringLiteral("a-")));
        QVERIFY(name->text().endsWith(QStringLiteral("dashboard")));
        // An ellipsis alone does not prove that enough was removed, so the shortened text is
        // measured in the label's own font.
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
    }

    void modelessDialogsOpenBesideTheWorld_data()
    {
        QTest::addColumn<QList<int>>("commands");
        QTest::newRow("dashboard") << QList<int>{cmd::Dashboard};
        QTest::newRow("bit plane editor") << QList<int>{cmd::Bitplanes};
        QTest::newRow("texture") << QList<int>{cmd::Texture};
        QTest::newRow("algorithmic rule") << QList<int>{cmd::AlgorithmicRule};
        QTest::newRow("dashboard and rule together") << QList<int>{cmd::Dashboard, cmd::AlgorithmicRule};
        // Opens the dialogs in another order than the row above, so the placement can't rely on
        // the dashboard coming first.
        QTest::newRow("all four") << QList<int>{cmd::Bitplanes, cmd::Dashboard, cmd::Texture, cmd::AlgorithmicRule};
    }
    void modelessDialogsOpenBesideTheWorld()
    {
        QFETCH(QList<int>, commands);
        // The available geometry leaves out areas such as task bars and panels, so a dialog hidden
        // behind one of those fails the check.
        const QRect screen = f.w->screen()->availableGeometry();
        QList<QDialog*> open;
        for (int id : commands) {
            f.w->command(id);
            // Any command other than the first three falls through to the rule dialog, so a new
            // dialog in the rows needs its own branch here.
            QDialog* d = id == cmd::Dashboard   ? static_cast<QDialog*>(f.w->dashboard())
                         : id == cmd::Bitplanes ? static_cast<QDialog*>(f.w->bitplaneDialog())
                         : id == cmd::Texture   ? static_cast<QDialog*>(f.w->textureDialog())
                                                : static_cast<QDialog*>(f.w->ruleDialog());
            QVERIFY(QTest::qWaitForWindowExposed(d));
            open.append(d);
        }
        // The checks wait until all dialogs are open, because one opened later could overlap an
        // earlier one or cause it to be moved.
        for (QDialog* d : open) {
            // The frame geometry includes the title bar and borders, which the plain geometry
            // would leave out.
            const QRect r = d->frameGeometry();
            const QString where = QStringLiteral("%1 at %2,%3 %4x%5 on %6x%7")
                                      .arg(d->windowTitle())
                                      .arg(r.x())
                                      .arg(r.y())
                                      .arg(r.width())
                                      .arg(r.height())
                                      .arg(screen.width())
                                      .arg(screen.height());
            QVERIFY2(!r.intersects(worldOnScreen(f.w)), qPrintable(where));
            QVERIFY2(screen.contains(r), qPrintable(where));
            for (QDialog* other : open)
                QVERIFY(other == d || !r.intersects(other->frameGeometry()));
        }
    }

    // --- cells of one size ---

    void cellsAreSquareBlocksAtFractionalScales_data()
    {
        // cellPixels is the zoom times the scale, rounded down to whole device pixels: 1 x 1.5
        // gives 1, 2 x 1.5 gives 3 and 2 x 1.25 gives 2. Rounding down keeps all cells the same
        // size, and the pixels left over become a border.
        QTest::addColumn<int>("zoomCommand");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("cellPixels");
        QTest::newRow("1:1 at 1.5") << int(cmd::Zoom1) << 1.5 << 1;
        QTest::newRow("2:1 at 1.5") << int(cmd::Zoom2) << 1.5 << 3;
        QTest::newRow("2:1 at 1.25") << int(cmd::Zoom2) << 1.25 << 2;
        QTest::newRow("3:1 at 1.0") << int(cmd::Zoom3) << 1.0 << 3;
    }
    void cellsAreSquareBlocksAtFractionalScales()
    {
        QFETCH(int, zoomCommand);
        QFETCH(qreal, scale);
        QFETCH(int, cellPixels);
        f.w->command(zoomCommand);
        fillNumbered();
        WorldView* v = f.w->view();
        // For 2:1 at 1.25 the view of 640x400 becomes an image of 800x500 device pixels.
        const QSize device(qRound(v->width() * scale), qRound(v->height() * scale));
        QImage img(device, QImage::Format_RGB32);
        // Must be set before rendering, so that the view paints in its logical coordinates and the
        // image maps them to device pixels.
        img.setDevicePixelRatio(scale);
        // White is not the expected border colour, so border pixels that the view fails to paint
        // show up as wrong instead of passing for black.
        img.fill(Qt::white);
        v->render(&img);

        const auto pal = ascreen.getPalette(False);
        QVERIFY(pal);
        // The block of cells is centred. For 2:1 at 1.25 the cells take 640x400 of 800x500 pixels,
        // so the origin is (80, 50).
        const QPoint origin((device.width() - WORLD_W * cellPixels) / 2, (device.height() - WORLD_H * cellPixels) / 2);
        // Every device pixel of the world area has its cell's colour, and the rest is black.
        int wrong = 0;
        for (int py = 0; py < device.height(); ++py)
            for (int px = 0; px < device.width(); ++px) {
                // Integer division rounds towards zero, so a pixel just left of the origin also
                // yields column 0: (79 - 80) / 2 is 0. That is why the test below compares px and
                // py with the origin and not cx and cy with 0.
                const int cx = (px - origin.x()) / cellPixels, cy = (py - origin.y()) / cellPixels;
                QRgb want = qRgb(0, 0, 0);
                if (px >= origin.x() && py >= origin.y() && cx < WORLD_W && cy < WORLD_H) {
                    // The palette is indexed by state, so the stored byte is turned back with
                    // stateOf first.
                    const PaletteEntry& e = pal->palPalEntry[stateOf(cellAt(cx, cy))];
                    want = qRgb(e.peRed, e.peGreen, e.peBlue);
                }
                // The mask drops the alpha byte, which plays no part in the colour. Differences
                // are counted and checked once, so a failure reports how many pixels are off.
                wrong += (img.pixel(px, py) & 0xFFFFFF) != (want & 0xFFFFFF);
            }
        QCOMPARE(wrong, 0);
    }

    // --- speed ---

    void setRateHoldsOverOneSecond()
    {
        f.w->command(cmd::Speed10);
        QCOMPARE(f.w->speed(), 10);
        QVERIFY(f.w->action(cmd::Speed10)->isChecked());
        QVERIFY(!f.w->action(cmd::SpeedFull)->isChecked());
        // Opened before the run because its speed label is read while the run goes on.
        f.w->command(cmd::Dashboard);
        const qint64 g0 = f.w->runGenerations();
        QElapsedTimer clock;
        f.w->command(cmd::Start);
        clock.start();
        // qWait keeps the event loop turning, which lets the run and the dashboard's updates
        // proceed.
        QTest::qWait(1000);
        // The counter and then the clock are read right after the wait. The limits scale with the
        // time measured: if the wait took 1.25 s, 10 to 15 generations are accepted.
        const qint64 ran = f.w->runGenerations() - g0;
        const double seconds = double(clock.elapsed()) / 1000;
        // Read before halt(), so that it is the rate shown during the run.
        const QString shown = f.w->dashboard()->findChild<QLabel*>(QStringLiteral("speed"))->text();
        f.w->halt();
        // 8 to 12 over one second; a busy machine may let the wait itself run long.
        QVERIFY2(ran >= qint64(8 * seconds) && ran <= qint64(12 * seconds),
                 qPrintable(QStringLiteral("%1 generations in %2 s").arg(ran).arg(seconds)));
        // The dashboard shows the rate achieved, measured twice a second.
        QVERIFY2(shown.endsWith(QStringLiteral(" gen/s")), qPrintable(shown));
        // Takes the first word, so "10 gen/s" gives 10. Text that is no number gives 0 and fails
        // the lower limit.
        const int perSecond = shown.section(u' ', 0, 0).toInt();
        QVERIFY2(perSecond >= 6 && perSecond <= 14, qPrintable(shown));
    }

    void maximumComputesMoreThanItPaints()
    {
        QVERIFY(arule.load("n(3323)"));
        f.w->command(cmd::SpeedMaximum);
        const qint64 g0 = f.w->runGenerations();
        const qint64 p0 = f.w->view()->paints();
        f.w->command(cmd::Start);
        QTest::qWait(500);
        // Input still arrives while it runs flat out.
        QTest::keyClick(f.w->view(), Qt::Key_H, Qt::ControlModifier);
        // Ctrl+H switches the histogram on, so finding it on shows that the key was handled during
        // the run, before halt().
        QVERIFY(amap.gethisto());
        f.w->halt();
        const qint64 gens = f.w->runGenerations() - g0;
        const qint64 paints = f.w->view()->paints() - p0;
        // Some paints are required as well: a view that stood still while the world ran would not
        // do.
        QVERIFY2(paints > 0 && gens > paints,
                 qPrintable(QStringLiteral("%1 generations, %2 paints").arg(gens).arg(paints)));
    }

    // With nothing watching (no dashboard, movie, log or histogram) Maximum runs many
    // generations at once: the count and the world are those of as many single turns.
    void maximumRunsUnwatchedGenerationsAsSingleTurnsWould()
    {
        QVERIFY(arule.load("n(3323)"));
        // A precondition of this test: with a dashboard open the generations would be watched and
        // the case would not be exercised.
        QVERIFY(!f.w->dashboard());
        f.w->command(cmd::SpeedMaximum);
        const std::vector<uint8_t> start = worldCells();
        const int32_t gen0 = generation;
        const qint64 g0 = f.w->runGenerations();
        f.w->command(cmd::Start);
        QTRY_VERIFY(f.w->runGenerations() > g0 + 2000);
        f.w->halt();
        const qint64 ran = f.w->runGenerations() - g0;
        // The window's run counter and the global generation number must agree. Both are widened
        // before the subtraction so that it can't overflow 32 bits.
        QCOMPARE(qint64(generation) - qint64(gen0), ran);
        const std::vector<uint8_t> end = worldCells();
        // Replays the run from the saved start, one turn() at a time and exactly as many times as
        // the run counted. A batch that miscounts or computes differently ends in another world.
        setWorldCells(start);
        for (qint64 k = 0; k < ran; ++k)
            turn();
        QVERIFY(worldCells() == end);
    }

    void fullSpeedPaintsEveryGeneration()
    {
        // Starts from another speed so that choosing full speed is a real change.
        f.w->command(cmd::Speed10);
        f.w->command(cmd::SpeedFull);
        const qint64 g0 = f.w->runGenerations();
        const qint64 p0 = f.w->view()->paints();
        f.w->command(cmd::Start);
        QTRY_VERIFY(f.w->runGenerations() > g0 + 20);
        f.w->halt();
        // More paints than generations are allowed, since a view may also be repainted for other
        // reasons. Fewer would mean that a generation was never shown.
        QVERIFY(f.w->view()->paints() - p0 >= f.w->runGenerations() - g0);
    }

    // Compares each added key with each key of the original table. The key and its modifiers must
    // both be equal to count as a clash, so the same key with other modifiers is allowed.
    void addedKeysAndItemsLeaveTheTableAlone()
    {
        for (const Accelerator& a : addedAccelerators())
            for (const Accelerator& b : acceleratorTable())
                QVERIFY2(a.key != b.key || a.modifiers != b.modifiers, qPrintable(QString::number(a.command)));
        // In every menu the added items (command numbers from SpeedFull on, and the Speed,
        // Step Size and Recent Files menus) come after all of the original ones.
        for (QMenu* menu : f.w->menuBar()->findChildren<QMenu*>()) {
            // Starts afresh for each menu and stays true from the first added item on, so an
            // original item found after that fails.
            bool added = false;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                const int id = a->data().toInt();
                // A submenu's action without a number of its own reads as 0, so submenus are
                // recognised by title. The ampersands are part of the comparison: changing a
                // mnemonic in the menu means changing it here too.
                const QStringList addedMenus{QStringLiteral("S&peed"), QStringLiteral("Step Si&ze"),
                                             QStringLiteral("Recent &Files"), QStringLiteral("Rotate and &Flip")};
                // LoadRule counts as original whatever its number is.
                const bool isNew = (id >= cmd::SpeedFull && id != cmd::LoadRule) ||
                                   (a->menu() && addedMenus.contains(a->menu()->title()));
                QVERIFY2(isNew || !added, qPrintable(menu->title() + QStringLiteral(": ") + a->text()));
                added = added || isNew;
            }
        }
        // Equal parents show that the larger zoom was put where the existing zoom items live.
        QCOMPARE(f.w->action(cmd::Zoom3)->parent(), f.w->action(cmd::Zoom1)->parent());
    }

    void fasterAndSlowerKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The rate is in generations per second, with two special values: 0 is full speed and -1
        // is maximum. The rows walk the ladder from 1 through 3, 10 and 30 to 1,000, then full
        // speed, then maximum, and both ends hold.
        QTest::addColumn<int>("rate");
        QTest::newRow("+ from full speed") << int(cmd::SpeedFull) << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << -1;
        QTest::newRow("keypad + from 10") << int(cmd::Speed10) << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << 30;
        QTest::newRow("= from 1,000") << int(cmd::Speed1000) << int(Qt::Key_Equal) << 0 << 0;
        QTest::newRow("+ stays at maximum") << int(cmd::SpeedMaximum) << int(Qt::Key_Plus) << 0 << -1;
        QTest::newRow("- from full speed") << int(cmd::SpeedFull) << int(Qt::Key_Minus) << 0 << 1000;
        QTest::newRow("keypad - from 3") << int(cmd::Speed3) << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << 1;
        QTest::newRow("- stays at 1") << int(cmd::Speed1) << int(Qt::Key_Minus) << 0 << 1;
    }
    void fasterAndSlowerKeys()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, rate);
        f.w->command(start);
        QTest::keyClick(f.w->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.w->speed(), rate);
        int checked = 0;
        // Relies on the speed commands being numbered without gaps from SpeedFull to Speed1.
        // Exactly one may be checked, so a key has to move the mark in the menu along with the
        // speed.
        for (int id = cmd::SpeedFull; id <= cmd::Speed1; ++id)
            checked += f.w->action(id)->isChecked();
        QCOMPARE(checked, 1);
    }

    void movieTakesAFrameForEveryGenerationAtMaximum()
    {
        QVERIFY(arule.load("n(3323)"));
        f.w->command(cmd::SpeedMaximum);
        const QString movie = scratchDir() + QStringLiteral("/maximum.avi");
        QFile::remove(movie);
        QVERIFY(ascreen.makemovie(QFile::encodeName(movie).constData()));
        const qint64 p0 = f.w->view()->paints();
        const qint64 g0 = f.w->runGenerations();
        f.w->command(cmd::Start);
        QTRY_VERIFY(f.w->runGenerations() > g0 + 30);
        f.w->halt();
        const qint64 gens = f.w->runGenerations() - g0;
        const qint64 paints = f.w->view()->paints() - p0;
        // Ends the movie. This has to come before ffprobe reads the file, so that it is complete.
        ascreen.makemovie(nullptr);
        // Recording forces a paint for each generation even at maximum, where a run otherwise
        // paints less often than it computes.
        QVERIFY(paints >= gens);
        // ffprobe counts the frames written: one per generation (the first paint before
        // the run began may add one more).
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                     QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
        if (!probe.waitForStarted())
            QSKIP("ffprobe is not installed");
        QVERIFY(probe.waitForFinished(60000));
        // Output that is no number becomes 0, which fails the lower limit below, as the run lasted
        // more than 30 generations.
        const qint64 frames = probe.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY2(frames >= gens && frames <= paints + 1,
                 qPrintable(QStringLiteral("%1 frames, %2 generations").arg(frames).arg(gens)));
    }

    // --- opening files ---

    void filesOpenInOrderWithTheirMessages()
    {
        // The pattern is made on the spot with a single cell of state 7 at (3, 4). The world is
        // then cleared, so finding that cell again later proves that the file was loaded.
        const QString pattern = scratchDir() + QStringLiteral("/order.jcp");
        fill(0);
        cellAt(3, 4) = byteOf(7);
        QVERIFY(amap.dump(QFile::encodeName(pattern).constData(), False, True, 0));
        fill(0);
        const QStringList files{library + QStringLiteral("/life.jc"), scratchDir() + QStringLiteral("/notes.txt"),
                                scratchDir() + QStringLiteral("/missing.jc"),
                                library + QStringLiteral("/rock-paper-scissors.jc"), pattern};
        openFiles(f.w, files);
        // The last rule wins, and the pattern loaded after it is what the world holds.
        QVERIFY(QString::fromLocal8Bit(arule.name()).endsWith(QStringLiteral("rock-paper-scissors.jc")));
        const auto msgs = f.messages->messages();
        // One message each for the text file of no known kind and the missing rule, in the order
        // of the list. Neither keeps the files after it from being opened.
        QCOMPARE(msgs.size(), size_t(2));
        QVERIFY(QString::fromStdString(msgs[0]).startsWith(QStringLiteral("notes.txt\n")));
        QCOMPARE(QString::fromStdString(msgs[1]), QStringLiteral("Cannot open rule definition file."));
        QCOMPARE(cellAt(3, 4), byteOf(7));
    }

    void otherProgramsPatternsOpenByNameAndByContent()
    {
        // An RLE file under a name no kind claims is still opened as the pattern it is.
        const QString text = scratchDir() + QStringLiteral("/glider.txt");
        QFile out(text);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("#C a glider\nx = 3, y = 3, rule = B36/S23\nbo$2bo$3o!\n");
        // Closing writes the buffered text out, so it must happen before openFiles reads the file.
        out.close();
        fill(0);
        openFiles(f.w, {text});
        QCOMPARE(QString::fromLocal8Bit(arule.name()), QStringLiteral("B36/S23"));
        // The 3x3 pattern is centred in the 320x200 world, which puts its top left corner at (159,
        // 99). Its first row "bo" has a live cell in the second column, hence (160, 99), and its
        // last row "3o" starts at (159, 101). 0x80 is how a live cell is stored.
        QCOMPARE(cellAt(160, 99), uint8_t(0x80));
        QCOMPARE(cellAt(159, 101), uint8_t(0x80));
        openFiles(f.w, {library + QStringLiteral("/gosper-gun.rle")});
        QCOMPARE(QString::fromLocal8Bit(arule.name()), QStringLiteral("B3/S23:P320,200"));
        QVERIFY(f.messages->messages().empty());
    }

#ifdef SPINQUAD_PATH
    void aPlugInOpenedAsAFileAsksFirst_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void aPlugInOpenedAsAFileAsksFirst()
    {
        QFETCH(bool, answer);
        // Must exist before openFiles, since it gives the answer to the question asked there and
        // records its text.
        RecordingQuestionSink questions(answer);
        openFiles(f.w, {QStringLiteral(SPINQUAD_PATH)});
        QCOMPARE(questions.questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(questions.questions[0].text).contains(QStringLiteral("native code")));
        // After a no the plug-in must not be in use, and the check below shows that refusing is
        // not reported as an error.
        QCOMPARE(bool(arule.hasown()), answer);
        QVERIFY(f.messages->messages().empty());
    }
#endif

    void fileKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("command");
        QTest::newRow("rule") << "a/b/life.jc" << int(cmd::LoadRule);
        QTest::newRow("upper case") << "LIFE.JC" << int(cmd::LoadRule);
        QTest::newRow("pattern") << "x.jcp" << int(cmd::LoadPattern);
        QTest::newRow("bitmap") << "x.bmp" << int(cmd::LoadPattern);
        QTest::newRow("palette") << "x.jcc" << int(cmd::LoadPalette);
        QTest::newRow("evaluator") << "x.jco" << int(cmd::LoadEvaluator);
        QTest::newRow("soundtrack") << "x.mid" << int(cmd::LoadSoundTrack);
        // 0 means that the name alone gives no load command. The row below shows that a bare "jc"
        // without a dot does not count as an extension.
        QTest::newRow("population log") << "x.jch" << 0;
        QTest::newRow("no extension") << "jc" << 0;
        QTest::newRow("RLE") << "glider.RLE" << int(cmd::LoadPattern);
        QTest::newRow("plaintext") << "x.cells" << int(cmd::LoadPattern);
        QTest::newRow("Life 1.06") << "x.lif" << int(cmd::LoadPattern);
        QTest::newRow("macrocell") << "x.mc" << int(cmd::LoadPattern);
        QTest::newRow("PNG") << "x.png" << int(cmd::LoadPattern);
    }
    void fileKinds()
    {
        QFETCH(QString, name);
        QFETCH(int, command);
        QCOMPARE(loadCommandFor(name), command);
    }

    void droppedFilesAreOpened()
    {
        fill(0);
        // The events only refer to this data and don't take it over, so it has to outlive both of
        // them and is deleted at the end.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(library + QStringLiteral("/classic.jcc")),
                       QUrl::fromLocalFile(library + QStringLiteral("/life.jc"))});
        WorldView* v = f.w->view();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &enter);
        // Drag and drop asks first: a widget that does not accept the enter event would never be
        // sent the drop by a real desktop.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &drop);
        QVERIFY(drop.isAccepted());
        // Waits with the event loop running, so the files may also be opened after the drop event
        // has returned. The rule comes last in the list, so once it is there the palette has had
        // its turn.
        QTRY_VERIFY(QString::fromLocal8Bit(arule.name()).endsWith(QStringLiteral("life.jc")));
        QVERIFY(f.messages->messages().empty());
        delete data;
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("files") << QStringList{"KINETA", "a.jc", "b.jcp"} << true << QStringList{"a.jc", "b.jcp"};
        QTest::newRow("unknown option") << QStringList{"KINETA", "--fast", "a.jc"} << false << QStringList{};
        QTest::newRow("after --") << QStringList{"KINETA", "--", "-odd.jc"} << true << QStringList{"-odd.jc"};
        QTest::newRow("a lone dash is a name") << QStringList{"KINETA", "-"} << true << QStringList{"-"};
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QStringList, files);
        QStringList got;
        // The first argument is the program's name and never ends up among the files. When an
        // option is refused the list is not compared, so its contents are left open in that case.
        QCOMPARE(fileArguments(args, got), ok);
        if (ok)
            QCOMPARE(got, files);
    }

    void helpAndVersionPrintAndExit_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("starts");
        QTest::newRow("--help") << "--help"
                                << "Usage: KINETA";
        QTest::newRow("-h") << "-h"
                            << "Usage: KINETA";
        QTest::newRow("--version") << "--version"
                                   << "KINETA (Kineta Workshop) " KINETA_VERSION;
    }
    void helpAndVersionPrintAndExit()
    {
        QFETCH(QString, option);
        QFETCH(QString, starts);
        QProcess p;
        // No display at all: the answer must come before the application is made.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        // Forces the platform plug-in that needs an X display. With DISPLAY gone, creating the
        // application would fail, so exit code 0 shows that it was not created.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KINETA_BINARY_DIR "/shell/KINETA"), {option});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(starts));
    }

    void startsQuietlyWithoutASoundCard()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run where there is no display. Removing
        // KINETA_MIDI keeps the tester's own setting from influencing the result.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("KINETA_MIDI"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KINETA_BINARY_DIR "/shell/KINETA"), {library + QStringLiteral("/life.jc")});
        QVERIFY(p.waitForStarted());
        // Long enough for the start-up MIDI test to have tried every audio output.
        QTest::qWait(2500);
        // Still running means that it neither crashed nor gave up. It would go on until closed, so
        // it is killed next, and its error output is read after it has ended.
        QCOMPARE(p.state(), QProcess::Running);
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        int ours = 0;
        for (const QString& l : lines) {
            // These prefixes mark messages that the sound libraries print on their own; none of
            // them may reach the user's terminal.
            QVERIFY2(!l.startsWith(QStringLiteral("ALSA lib")) && !l.startsWith(QStringLiteral("fluidsynth:")),
                     qPrintable(l));
            ours += l.startsWith(QStringLiteral("KINETA:"));
        }
        // With a working audio output there is nothing to say; without one, a single line.
        QVERIFY(ours <= 1);
    }

    // --- drawing ---

    void aFastStrokeLeavesAConnectedLine_data()
    {
        QTest::addColumn<int>("zoomCommand");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("1:1 diagonal") << int(cmd::Zoom1) << QPoint(10, 10) << QPoint(300, 120);
        QTest::newRow("2:1 steep") << int(cmd::Zoom2) << QPoint(50, 190) << QPoint(60, 5);
        QTest::newRow("4:1 along the edges") << int(cmd::Zoom4) << QPoint(0, 0) << QPoint(319, 0);
        QTest::newRow("3:1 corner to corner") << int(cmd::Zoom3) << QPoint(319, 199) << QPoint(0, 0);
    }
    void aFastStrokeLeavesAConnectedLine()
    {
        QFETCH(int, zoomCommand);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        f.w->command(zoomCommand);
        fill(0);
        WorldView* v = f.w->view();
        // Checks that the helper's pixel position maps back to the same cell at this zoom; without
        // that the end points below would mean little.
        QCOMPARE(v->cellAt(cellCentre(v, from.x(), from.y())), from);
        stroke(v, cellCentre(v, from.x(), from.y()), cellCentre(v, to.x(), to.y()));
        const auto drawn = cellsOf(1);
        // Both ends must be drawn. The first check also meets the condition that connected() sets
        // for its start cell.
        QVERIFY(drawn.count({from.x(), from.y()}));
        QVERIFY(drawn.count({to.x(), to.y()}));
        QVERIFY(connected(drawn, {from.x(), from.y()}));
        // A line, not a smear: one cell per step along the longer axis.
        QCOMPARE(int(drawn.size()), std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) + 1);
        // The states 1 and 0 together must fill the world, so the stroke left no third state
        // anywhere.
        QCOMPARE(int(drawn.size() + cellsOf(0).size()), WORLD_W * WORLD_H);
    }

    void shiftDrawsZeroAndCtrlPicksTheState()
    {
        fill(9);
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 20, 20), cellCentre(v, 40, 20), Qt::ShiftModifier);
        // Columns 20 to 40, both ends included, make 21 cells. The background is 9, so zeros can
        // only come from the stroke.
        QCOMPARE(int(cellsOf(0).size()), 21);
        QCOMPARE(cellAt(30, 20), uint8_t(0));

        cellAt(100, 100) = byteOf(42);
        const std::vector<uint8_t> before = worldCells();
        mouse(v, QEvent::MouseButtonPress, cellCentre(v, 100, 100), Qt::LeftButton, Qt::LeftButton,
              Qt::ControlModifier);
        mouse(v, QEvent::MouseButtonRelease, cellCentre(v, 100, 100), Qt::LeftButton, Qt::NoButton,
              Qt::ControlModifier);
        QCOMPARE(int(f.w->drawingState()), 42);
        // Picking a state must not draw: the world is the same as before the click.
        QVERIFY(worldCells() == before);
        // The next click draws the state picked.
        mouse(v, QEvent::MouseButtonPress, cellCentre(v, 5, 6), Qt::LeftButton, Qt::LeftButton);
        mouse(v, QEvent::MouseButtonRelease, cellCentre(v, 5, 6), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(cellAt(5, 6), byteOf(42));
    }

    void drawingStateDialogSetsTheState()
    {
        // Typing over the selected text replaces the old value instead of adding digits to it. The
        // button named "1" accepts and the one named "2" cancels, so the 3 typed the second time
        // is dropped and 200 stays.
        answerNextModal([](QWidget* m) {
            auto* box = m->findChild<QAbstractSpinBox*>(QStringLiteral("drawingState"));
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("200"));
            m->findChild<QAbstractButton*>(QStringLiteral("1"))->click();
        });
        f.w->command(cmd::DrawingState);
        QCOMPARE(int(f.w->drawingState()), 200);
        answerNextModal([](QWidget* m) {
            auto* box = m->findChild<QAbstractSpinBox*>(QStringLiteral("drawingState"));
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("3"));
            m->findChild<QAbstractButton*>(QStringLiteral("2"))->click();
        });
        f.w->command(cmd::DrawingState);
        QCOMPARE(int(f.w->drawingState()), 200);
    }

    void drawingWhileRunningChangesTheWorld()
    {
        fill(0);
        f.w->command(cmd::Dashboard);
        f.w->command(cmd::Start);
        // Makes sure that the world is really turning before the stroke begins. The check after
        // the stroke then shows that drawing did not stop it.
        QTRY_VERIFY(generation > 3);
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 150, 90), cellCentre(v, 160, 90));
        QVERIFY(running);
        f.w->halt();
        // The identity rule keeps what was drawn.
        QCOMPARE(int(cellsOf(1).size()), 11);
    }

    void undoTakesBackStrokesInTurn()
    {
        fillNumbered();
        const std::vector<uint8_t> original = worldCells();
        WorldView* v = f.w->view();
        // The comma runs initMenu() first, which brings the menu's enabled states up to date; the
        // action is read after that. With nothing drawn yet there must be nothing to undo.
        QVERIFY(!(f.w->initMenu(), f.w->action(cmd::UndoDrawing)->isEnabled()));
        // states[k] is the world after k strokes, with the original at index 0.
        std::vector<std::vector<uint8_t>> states{original};
        for (int i = 0; i < 25; ++i) {
            stroke(v, cellCentre(v, 3 * i, 10 + i), cellCentre(v, 3 * i + 30, 60 + 2 * i));
            // Each stroke has to change something, or an undo that did nothing would pass for that
            // step.
            QVERIFY(worldCells() != states.back());
            states.push_back(worldCells());
        }
        for (int i = 25; i > 0; --i) {
            QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            // Undoing stroke i must bring back the world before it: the first undo, with i = 25,
            // restores states[24], and the last restores states[0].
            QVERIFY2(worldCells() == states[size_t(i) - 1], qPrintable(QString::number(i)));
        }
        QVERIFY(worldCells() == original);
        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::UndoDrawing)->isEnabled());
    }

    void undoLeavesCellsTheWorldChangedSince()
    {
        fill(0);
        WorldView* v = f.w->view();
        stroke(v, cellCentre(v, 0, 50), cellCentre(v, 9, 50));
        // Stands for a change made by something other than the pencil. Undo puts back just the
        // cells that still hold what the stroke wrote, so nine of the ten return to 0 and (5, 50)
        // keeps 77.
        cellAt(5, 50) = byteOf(77);
        f.w->command(cmd::UndoDrawing);
        QCOMPARE(int(cellsOf(1).size()), 0);
        QCOMPARE(cellAt(5, 50), byteOf(77));
    }

    // --- zoom ---

    void zoomItemsAndTheWheel()
    {
        // Each size is 320x200 times the zoom. The order makes each command a change of size, so a
        // command that does nothing is noticed.
        const QList<QPair<int, QSize>> zooms{{cmd::Zoom3, QSize(960, 600)},
                                             {cmd::Zoom4, QSize(1280, 800)},
                                             {cmd::Zoom2, QSize(640, 400)},
                                             {cmd::Zoom1, QSize(320, 200)}};
        for (const auto& [id, size] : zooms) {
            f.w->command(id);
            QCOMPARE(f.w->view()->size(), size);
        }
        QTest::keyClick(f.w->view(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(f.w->view()->size(), QSize(960, 600));
        f.w->command(cmd::Zoom1);

        // Sends one wheel event to the middle of the view, which is worked out anew each time
        // because the view changes size. A dy of 120 is one notch of an ordinary wheel.
        auto wheel = [this](int dy, Qt::KeyboardModifiers mods) {
            WorldView* v = f.w->view();
            const QPointF at(v->width() / 2.0, v->height() / 2.0);
            QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase,
                          false);
            QApplication::sendEvent(v, &e);
        };
        // Starting from 1:1, three notches up reach 4:1 and a fourth changes nothing. Going down,
        // the fourth notch likewise stays at 1:1.
        const QList<QPair<int, QSize>> steps{{120, QSize(640, 400)},  {120, QSize(960, 600)},  {120, QSize(1280, 800)},
                                             {120, QSize(1280, 800)}, {-120, QSize(960, 600)}, {-120, QSize(640, 400)},
                                             {-120, QSize(320, 200)}, {-120, QSize(320, 200)}};
        for (const auto& [dy, size] : steps) {
            wheel(dy, Qt::ControlModifier);
            QCOMPARE(f.w->view()->size(), size);
        }
        // Without Ctrl the wheel zooms the view, not the window.
        wheel(120, Qt::NoModifier);
        QCOMPARE(f.w->view()->size(), QSize(320, 200));
    }
};

// The class has Q_OBJECT but is defined in a .cpp file, so the code generated by moc is included
// below, after the full definition.
KINETA_REGISTER_TEST(TestHabits)
#include "test_habits.moc"

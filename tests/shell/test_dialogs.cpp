// The modeless dialogs (dashboard, algorithmic rule, texture, bit plane editor) and the
// modal ones (population log options, About), driven through their controls.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/aboutdialog.h"
#include "shell/bitplanedialog.h"
#include "shell/commands.h"
#include "shell/dashboard.h"
#include "shell/planerow.h"
#include "shell/poplogdialog.h"
#include "shell/ruledialog.h"
#include "shell/texturedialog.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// Controls are found by object name, which is the decimal text of their id, so id 1142 is looked
// up as "1142" anywhere below the dialog. The lookup also filters by T: a control of another class
// counts as missing.
template <class T = QWidget>
T* control(QWidget* dialog, int id)
{
    T* c = dialog->findChild<T*>(QString::number(id));
    // QVERIFY returns from the enclosing function without a value, so it can't be used in this
    // one, which returns a pointer. qFatal ends the whole test program instead, with the id and
    // the dialog in its message.
    if (!c)
        qFatal("no control %d in %s", id, qPrintable(dialog->objectName()));
    return c;
}

// QAbstractButton::click() does nothing on a disabled button and reports nothing. A test that
// presses a button too early therefore fails at its next check, not here. On an enabled button the
// connected slots have run by the time click() returns, unless they are queued.
void click(QWidget* dialog, int id) { control<QAbstractButton>(dialog, id)->click(); }

// Reads a label, a line edit or a button through one call. The id must belong to one of these
// three kinds, because the last cast is used without a check.
QString text(QWidget* dialog, int id)
{
    QWidget* c = control(dialog, id);
    if (auto* l = qobject_cast<QLabel*>(c))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(c))
        return e->text();
    return qobject_cast<QAbstractButton*>(c)->text();
}

// QLineEdit::setText emits textChanged but not textEdited, and emits nothing when the text stays
// the same. Tests that write a field's default value back into it can't count on that to enable a
// button.
void setText(QWidget* dialog, int id, const QString& t) { control<QLineEdit>(dialog, id)->setText(t); }

// The planes checked in a row, as a string of plane numbers from 7 down to 0 ("321").
QString checkedPlanes(QWidget* dialog, int base)
{
    QString s;
    // Relies on a row's boxes having consecutive ids, base + 0 for plane 0 up to base + 7 for
    // plane 7. Counting down gives "321" for planes 1 to 3, and an empty string when nothing is
    // checked.
    for (int k = 7; k >= 0; --k)
        if (isChecked(dialog, base + k))
            s += QString::number(k);
    return s;
}

}  // namespace

// Each test opens a dialog through a window command, presses its controls by numeric id and
// compares both the dialog and the global program state (arule, ascreen, amap, generation,
// running). The ids are the contract between these tests and the dialogs, so renumbering a control
// breaks the tests that use it. Cell masks follow the plane byte layout, not the plane number: the
// checks below expect plane 0 in bit 0x80 and plane 7 in bit 0x40, and byteOf converts a mask
// written in plane order.
class TestDialogs : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    // QtTest runs init and cleanup around every row of a data-driven test as well, so each row
    // gets a new window, an empty message recorder and the start-up world.
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // --- Dashboard -------------------------------------------------------------------

    void dashboardShowsShortRuleNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("drive and directories") << "C:\\RULES\\LIFE.JC"
                                               << "LIFE";
        QTest::newRow("generated rule") << "Random-68"
                                        << "Random-68";
        QTest::newRow("unix path") << "/home/u/rules/brain.jc"
                                   << "brain";
        QTest::newRow("drive only") << "A:LIFE.JC"
                                    << "LIFE";
        // The name is cut at the dot even though it sits in a directory, so the result is "EV" and
        // not "SPIN".
        QTest::newRow("dot in a directory") << "C:\\EV.AL\\SPIN"
                                            << "EV";
        // The slash in a rule string is not a path separator, so the name stays whole. The last
        // row is the counterpart: with a directory in front and an extension behind, the same kind
        // of text is a path and shrinks to "S23".
        QTest::newRow("rule string") << "B36/S23"
                                     << "B36/S23";
        QTest::newRow("rule string with its grid") << "23/3/8:P320,200"
                                                   << "23/3/8:P320,200";
        QTest::newRow("rule file named like one") << "rules/B3/S23.jc"
                                                  << "S23";
    }
    void dashboardShowsShortRuleNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(DashboardDialog::shortRuleName(name.toLatin1().constData()), shown);
    }

    void dashboardFollowsTheRun()
    {
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        QVERIFY(d && d->isVisible());
        QVERIFY(!d->isModal());
        QCOMPARE(text(d, 1142), QStringLiteral("Identity"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Dashboard - Stop"));

        // Start from the dashboard, Stop from the menu.
        click(d, 2);
        QVERIFY(running);
        QCOMPARE(text(d, 2), QStringLiteral("&Stop"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Dashboard - Run"));
        // The QTRY macros process events while they poll, which gives the run time to advance. The
        // plain checks before them demand that the button and title have changed by the time
        // click() returns.
        QTRY_VERIFY(generation > 3);
        QTRY_COMPARE(text(d, 1141), QString::number(generation));
        // Stopping through the menu action rather than the dialog's own button shows that the
        // dashboard follows a change made elsewhere. The same action starts and stops the run.
        f.w->action(cmd::Start)->trigger();
        QVERIFY(!running);
        QCOMPARE(text(d, 2), QStringLiteral("&Start"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Dashboard - Stop"));
    }

    void dashboardResetWhileRunning()
    {
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        f.w->command(cmd::Start);
        QTRY_VERIFY(generation > 10);
        click(d, 1140);
        // No events are processed between the click and these two checks, so both the label and
        // the counter must be zero as soon as click() returns. The later QTRY_VERIFY shows that
        // the run carries on from there.
        QCOMPARE(text(d, 1141), QStringLiteral("0"));
        QCOMPARE(generation, 0);
        QVERIFY(running);
        QTRY_VERIFY(generation > 2);
    }

    void dashboardStepWhileRunningStops()
    {
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        f.w->command(cmd::Start);
        QTRY_VERIFY(generation > 2);
        // The count is taken after the last wait, with no event processing before the click. The
        // step must therefore stop the run and add exactly one generation: stopped at 5, the world
        // ends at 6.
        const int32_t g = generation;
        click(d, 3);
        QVERIFY(!running);
        QCOMPARE(generation, g + 1);
        QCOMPARE(text(d, 2), QStringLiteral("&Start"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Dashboard - Stop"));
        QCOMPARE(text(d, 1141), QString::number(g + 1));
    }

    void dashboardRefreshesOnRuleChange()
    {
        f.w->command(cmd::Dashboard);
        DashboardDialog* d = f.w->dashboard();
        // The key goes to the world view, not the dashboard. The label is compared with whatever
        // name arule then has, so the test depends on no particular rule.
        QTest::keyClick(f.w->view(), Qt::Key_R, Qt::AltModifier);
        QCOMPARE(text(d, 1142), QString::fromLatin1(arule.name()));
        click(d, 1);
        // Polled because the dialog may be destroyed in a later turn of the event loop, and
        // dashboard() must then return null.
        QTRY_VERIFY(!f.w->dashboard());
    }

    // --- Algorithmic Rule --------------------------------------------------------------

    void ruleDialogOpensWithDefaults()
    {
        f.w->command(cmd::AlgorithmicRule);
        RuleDialog* d = f.w->ruleDialog();
        QVERIFY(d && !d->isModal());
        QCOMPARE(d->windowTitle(), QStringLiteral("Algorithmic Rule Specification"));
        QCOMPARE(text(d, 1066), QString::number(arule.getrandth()));
        QCOMPARE(text(d, 1064), QStringLiteral("976"));
        QVERIFY(control<QCheckBox>(d, 1065)->isChecked());
        // These are the fields N, L, U, K and Y in that order. Applied unchanged they give the
        // rule name NLUKY-1-2-2-3-2 expected further down.
        const int fields[5] = {1068, 1069, 1070, 1071, 1072};
        const char* values[5] = {"1", "2", "2", "3", "2"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(text(d, fields[i]), QString::fromLatin1(values[i]));
        // No family chosen: Apply stays off even after an edit.
        QVERIFY(!control(d, 1137)->isEnabled());
        setText(d, 1064, QStringLiteral("977"));
        QVERIFY(!control(d, 1137)->isEnabled());
        // Choosing a family is enough to enable Apply. No field has to be edited afterwards.
        click(d, 1061);
        QVERIFY(control(d, 1137)->isEnabled());
    }

    // The families are 1061 totalistic, 1062 NLUKY and 1063 random. The rows for code 976 and for
    // N = 1 write a value the field already holds, so there the family click alone has to enable
    // Apply.
    void ruleDialogBuildsRules_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("rule");
        QTest::newRow("totalistic with history") << 1061 << 1064 << "976"
                                                 << "Tot-H-976";
        QTest::newRow("NLUKY") << 1062 << 1068 << "1"
                               << "NLUKY-1-2-2-3-2";
        QTest::newRow("Life") << 1062 << 1068 << "0"
                              << "NLUKY-0-3-3-2-3";
        QTest::newRow("random") << 1063 << 1066 << "40"
                                << "Random-40";
    }
    void ruleDialogBuildsRules()
    {
        QFETCH(int, family);
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, rule);
        // Set beforehand so that the later check has something to observe: applying a rule from
        // this dialog must clear the flag.
        owncode = True;
        f.w->command(cmd::AlgorithmicRule);
        RuleDialog* d = f.w->ruleDialog();
        // A row carries a single field, but Life needs all five. The other four are filled here
        // and N = 0 comes from the row, which gives NLUKY-0-3-3-2-3.
        if (rule.startsWith(QStringLiteral("NLUKY-0"))) {
            setText(d, 1069, QStringLiteral("3"));
            setText(d, 1070, QStringLiteral("3"));
            setText(d, 1071, QStringLiteral("2"));
            setText(d, 1072, QStringLiteral("3"));
        }
        click(d, family);
        setText(d, field, value);
        click(d, 1137);
        QCOMPARE(QString::fromLatin1(arule.name()), rule);
        QVERIFY(!owncode);
        QVERIFY(!control(d, 1137)->isEnabled());
        QVERIFY(f.messages->messages().empty());
    }

    void ruleDialogSparsenessIsRemembered()
    {
        f.w->command(cmd::AlgorithmicRule);
        RuleDialog* d = f.w->ruleDialog();
        click(d, 1063);
        setText(d, 1066, QStringLiteral("23"));
        click(d, 1137);
        d->close();
        // Waiting for the old dialog to go matters: the next command then has to build a new one,
        // so the 23 it shows must have been kept outside the dialog.
        QTRY_VERIFY(!f.w->ruleDialog());
        f.w->command(cmd::AlgorithmicRule);
        QCOMPARE(text(f.w->ruleDialog(), 1066), QStringLiteral("23"));
    }

    // applyAfter records a difference between the families: after a refusal Apply stays enabled
    // for NLUKY but is disabled for the totalistic and random ones. The numeric rows sit at or
    // just past a limit, such as 1024 for a code that may reach 1023.
    void ruleDialogRefusesBadFields_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("applyAfter");
        const QString tot = QStringLiteral("Totalistic Rule Specification");
        const QString nl = QStringLiteral("NLUKY Rule Specification");
        const QString rnd = QStringLiteral("Random Rule Specification");
        QTest::newRow("code 1024") << 1061 << 1064 << "1024"
                                   << "Invalid totalistic code.  Must be 0 <= code <= 1023." << tot << false;
        QTest::newRow("code letters") << 1061 << 1064 << "abc"
                                      << "Invalid totalistic code.  Must be 0 <= code <= 1023." << tot << false;
        QTest::newRow("code negative") << 1061 << 1064 << "-1"
                                       << "Invalid totalistic code.  Must be 0 <= code <= 1023." << tot << false;
        QTest::newRow("N 128") << 1062 << 1068 << "128"
                               << "Invalid N.  Must be 0 <= N <= 127." << nl << true;
        QTest::newRow("L empty") << 1062 << 1069 << ""
                                 << "Invalid L.  Must be 0 <= L <= 9." << nl << true;
        QTest::newRow("U 10") << 1062 << 1070 << "10"
                              << "Invalid U.  Must be 0 <= U <= 9." << nl << true;
        QTest::newRow("K 12") << 1062 << 1071 << "12"
                              << "Invalid K.  Must be 0 <= K <= 9." << nl << true;
        QTest::newRow("Y x") << 1062 << 1072 << "x"
                             << "Invalid Y.  Must be 0 <= Y <= 9." << nl << true;
        QTest::newRow("sparseness 101") << 1063 << 1066 << "101"
                                        << "Invalid random density.  Must be < 100%." << rnd << false;
    }
    void ruleDialogRefusesBadFields()
    {
        QFETCH(int, family);
        QFETCH(int, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(bool, applyAfter);
        f.w->command(cmd::AlgorithmicRule);
        RuleDialog* d = f.w->ruleDialog();
        d->activateWindow();
        // Taken before Apply, to show that a refused field leaves the current rule in place.
        const QByteArray before = arule.name();
        click(d, family);
        setText(d, field, value);
        click(d, 1137);
        // Exactly one message is expected: the dialog must stop at the bad field and not report
        // further ones.
        QCOMPARE(f.messages->entries.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.messages->entries[0].text), message);
        QCOMPARE(QString::fromStdString(f.messages->entries[0].caption), caption);
        QVERIFY(f.messages->entries[0].icon == MessageIcon::Error);
        QCOMPARE(QByteArray(arule.name()), before);
        QCOMPARE(control(d, 1137)->isEnabled(), applyAfter);
        auto* e = control<QLineEdit>(d, field);
        // The whole bad entry must be selected and its field focused, so that typing replaces it.
        // In the row with an empty L the selection is empty too.
        QCOMPARE(e->selectedText(), value);
        QCOMPARE(d->focusWidget(), e);
    }

    void ruleDialogIgnoresEscape()
    {
        f.w->command(cmd::AlgorithmicRule);
        RuleDialog* d = f.w->ruleDialog();
        // QDialog closes on Escape by default, so the rule dialog has to override that to stay
        // open.
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(f.w->ruleDialog() && d->isVisible());
    }

    // --- Texture -----------------------------------------------------------------------

    void textureRowsStayOneRun()
    {
        f.w->command(cmd::Texture);
        TextureDialog* d = f.w->textureDialog();
        QVERIFY(!control(d, 2)->isEnabled());
        const int row = TextureDialog::HorizontalTexture;
        click(d, row + 1);
        click(d, row + 2);
        // Plane 5 does not touch the run 2-1, so it replaces it instead of joining. Plane 2 then
        // replaces 5 in the same way, and 1 and 3 extend it to 321.
        click(d, row + 5);
        QCOMPARE(checkedPlanes(d, row), QStringLiteral("5"));
        QVERIFY(control(d, 2)->isEnabled());
        click(d, row + 2);
        click(d, row + 1);
        click(d, row + 3);
        QCOMPARE(checkedPlanes(d, row), QStringLiteral("321"));
        click(d, row + 2);  // splits the run: the lower part stays
        QCOMPARE(checkedPlanes(d, row), QStringLiteral("1"));
    }

    void textureRandomRowsExcludeTextures()
    {
        f.w->command(cmd::Texture);
        TextureDialog* d = f.w->textureDialog();
        for (int k : {2, 3, 4})
            click(d, TextureDialog::HorizontalTexture + k);
        click(d, TextureDialog::VerticalTexture + 4);
        QCOMPARE(checkedPlanes(d, TextureDialog::VerticalTexture), QStringLiteral("4"));
        QCOMPARE(checkedPlanes(d, TextureDialog::HorizontalTexture), QStringLiteral("432"));
        // A plane with random input can't also be in a texture. Taking 3 out of 432 would leave 4
        // and 2 apart, so the one-run rule keeps the lower part, 2. The vertical row doesn't
        // contain plane 3 and keeps its 4. The two textures may share a plane, as they do with 4
        // here.
        click(d, TextureDialog::RandomInput + 3);
        QCOMPARE(checkedPlanes(d, TextureDialog::HorizontalTexture), QStringLiteral("2"));
        QCOMPARE(checkedPlanes(d, TextureDialog::VerticalTexture), QStringLiteral("4"));
        // The two random rows exclude each other as well: choosing plane 3 for the initial fill
        // takes it away from the random input.
        click(d, TextureDialog::InitialRandom + 3);
        QCOMPARE(checkedPlanes(d, TextureDialog::RandomInput), QString());
        QCOMPARE(checkedPlanes(d, TextureDialog::InitialRandom), QStringLiteral("3"));
    }

    // The density field is a percentage up to 50, stored on a scale of 0 to 255: 10 becomes 10 *
    // 255 / 50 = 51. Larger values count as 50 and give 255, and text that is not a number gives
    // 0.
    void textureApply_data()
    {
        QTest::addColumn<QString>("density");
        QTest::addColumn<int>("irandens");
        QTest::newRow("80 is taken as 50") << "80" << 255;
        QTest::newRow("10") << "10" << 51;
        QTest::newRow("not a number") << "x" << 0;
    }
    void textureApply()
    {
        QFETCH(QString, density);
        QFETCH(int, irandens);
        f.w->command(cmd::Texture);
        TextureDialog* d = f.w->textureDialog();
        setText(d, 1120, density);
        for (int k : {1, 2})
            click(d, TextureDialog::InitialRandom + k);
        click(d, TextureDialog::RandomInput + 7);
        for (int k : {4, 5})
            click(d, TextureDialog::HorizontalTexture + k);
        click(d, TextureDialog::VerticalTexture + 4);
        click(d, 2);
        // The :: is needed because the fetched column has the same name as the global and hides
        // it. The masks checked next are in plane order, bit k for plane k: planes 1 and 2 give
        // 0x06, planes 4 and 5 give 0x30.
        QCOMPARE(int(::irandens), irandens);
        QCOMPARE(int(irandmask), 0x06);
        QCOMPARE(int(plrandmask), 0x80);
        QCOMPARE(int(amap.gethtext()), 0x30);
        QCOMPARE(int(amap.getvtext()), 0x10);
        int16_t rb, rn, rp;
        arule.rseed(rb, rn, rp);
        QCOMPARE(int(rb), 1);
        QCOMPARE(int(rn), 2);
        QCOMPARE(int(rp), irandens);
        // The refresh shows what was applied and disables Apply again.
        QVERIFY(!control(d, 2)->isEnabled());
        // The inverse of the stored scale, so the field shows the value in effect and not the text
        // typed: 255 reads back as 50, 51 as 10, and "x" has become 0.
        QCOMPARE(text(d, 1120), QString::number(irandens * 50 / 255));
        QCOMPARE(checkedPlanes(d, TextureDialog::InitialRandom), QStringLiteral("21"));
        QCOMPARE(checkedPlanes(d, TextureDialog::HorizontalTexture), QStringLiteral("54"));
        // Plane 7 now holds random bits in about half the cells.
        int set = 0;
        for (uint8_t c : worldCells())
            set += (c & 0x40) != 0;
        // Half of the 320 x 200 cells is 32000. The margin of 4000 either way is far wider than
        // chance variation, so the test does not depend on the seed.
        QVERIFY(set > 28000 && set < 36000);
    }

    // --- Bit Plane Editor --------------------------------------------------------------

    void editorButtonsNeedTheirRows()
    {
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        QCOMPARE(text(d, 1133), QStringLiteral("50"));
        // At first no row has a plane chosen, so every operation is off. The steps below enable
        // them by group: a source together with a destination, the initialise row, and the buffer
        // transfers.
        for (int id : {1121, 1122, 1123, 1125, 1126, 1127, 1128, 1131, 1124, 1129, 1130, 1132})
            QVERIFY(!control(d, id)->isEnabled());
        click(d, BitplaneDialog::Source + 0);
        QVERIFY(!control(d, 1121)->isEnabled());
        click(d, BitplaneDialog::Destination + 3);
        for (int id : {1121, 1122, 1123, 1125, 1126})
            QVERIFY(control(d, id)->isEnabled());
        QVERIFY(!control(d, 1127)->isEnabled());
        click(d, 1134);
        QCOMPARE(checkedPlanes(d, BitplaneDialog::Initialise), QStringLiteral("76543210"));
        QVERIFY(control(d, 1124)->isEnabled());
        click(d, 1135);
        QVERIFY(!control(d, 1124)->isEnabled());
        // Toggles the choice of all planes. While it is on, transfers need no single plane, so
        // 1127 is enabled and the plane rows are greyed out. Switching it off reverses both.
        click(d, 1136);
        QVERIFY(control(d, 1127)->isEnabled());
        QVERIFY(!control(d, BitplaneDialog::MapPlane + 2)->isEnabled());
        click(d, 1136);
        QVERIFY(!control(d, 1127)->isEnabled());
        QVERIFY(control(d, BitplaneDialog::MapPlane + 2)->isEnabled());
    }

    // Each map operation on the four combinations of a source and a destination bit,
    // with an unrelated plane set to show it is kept.
    void editorMapOperations_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("results");  // new (S,D) for S,D = 00, 01, 10, 11
        QTest::newRow("And") << 1121 << 0 << 3 << "00 00 10 11";
        QTest::newRow("Or") << 1122 << 0 << 3 << "00 01 11 11";
        QTest::newRow("Xor") << 1123 << 0 << 3 << "00 01 11 10";
        QTest::newRow("Copy") << 1125 << 0 << 3 << "00 00 11 11";
        QTest::newRow("Swap") << 1126 << 0 << 3 << "00 10 01 11";
        // With source and destination equal the two bits are one bit, so just 00 and 11 can occur.
        // The entries 01 and 10 are placeholders that the test skips. Xor is left out here because
        // it clears the plane, which has its own test.
        QTest::newRow("And same plane") << 1121 << 2 << 2 << "00 01 10 11";
        QTest::newRow("Or same plane") << 1122 << 2 << 2 << "00 01 10 11";
        QTest::newRow("Copy same plane") << 1125 << 2 << 2 << "00 01 10 11";
        QTest::newRow("Swap same plane") << 1126 << 2 << 2 << "00 01 10 11";
    }
    void editorMapOperations()
    {
        QFETCH(int, button);
        QFETCH(int, source);
        QFETCH(int, destination);
        QFETCH(QString, results);
        const uint8_t S = byteOf(uint8_t(1 << source)), D = byteOf(uint8_t(1 << destination));
        // Plane 6, which no row uses as source or destination.
        const uint8_t other = byteOf(0x40);
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        click(d, BitplaneDialog::Source + source);
        click(d, BitplaneDialog::Destination + destination);
        const QStringList want = results.split(u' ');
        for (int i = 0; i < 4; ++i) {
            // The cell's x spells out its case: bit 1 of i is the source bit and bit 0 the
            // destination bit, matching the order of the results. For Xor, cell 3 starts as 11 and
            // must end as "10": the destination is cleared and the source kept.
            const bool s = i & 2, dd = i & 1;
            if (source == destination && s != dd)
                continue;
            cellAt(i, 0) = uint8_t(other | (s ? S : 0) | (dd ? D : 0));
        }
        click(d, button);
        for (int i = 0; i < 4; ++i) {
            const bool s = i & 2, dd = i & 1;
            if (source == destination && s != dd)
                continue;
            const uint8_t c = cellAt(i, 0);
            QVERIFY(c & other);
            const QString got = QStringLiteral("%1%2").arg((c & S) ? 1 : 0).arg((c & D) ? 1 : 0);
            QCOMPARE(got, want[i]);
        }
    }

    void editorXorWithItselfClears()
    {
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        click(d, BitplaneDialog::Source + 0);
        click(d, BitplaneDialog::Destination + 0);
        click(d, 1123);
        // The whole world is checked, not four cells. 0x80 is the bit of plane 0 in a cell byte.
        for (uint8_t c : worldCells())
            QCOMPARE(c & 0x80, 0);
    }

    void editorInitialiseOperations()
    {
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        click(d, BitplaneDialog::Initialise + 1);
        click(d, BitplaneDialog::Initialise + 6);
        const uint8_t M = byteOf(0x42);
        const std::vector<uint8_t> start = worldCells();
        click(d, 1129);
        for (size_t i = 0; i < start.size(); ++i)
            QCOMPARE(worldCells()[i], uint8_t(start[i] | M));
        click(d, 1130);
        for (size_t i = 0; i < start.size(); ++i)
            QCOMPARE(worldCells()[i], uint8_t(start[i] & ~M));
        // Setting the planes again gives 1124 a known start. Every bit of M is 1, so inverting
        // them must leave the starting cells with M cleared, whatever those planes held at first.
        click(d, 1129);
        click(d, 1124);
        QCOMPARE(worldCells(), [&] {
            std::vector<uint8_t> v = start;
            for (uint8_t& c : v)
                c &= uint8_t(~M);
            return v;
        }());
    }

    // Percentages above one half are reached by a sparser fill that is then inverted: 75 uses the
    // 26 % step and flips it, giving about 74. Values over 100 count as 100. Step 7 gives both
    // ends of the scale, 0 as it is and 100 inverted.
    void editorRandomDensity_data()
    {
        QTest::addColumn<unsigned>("percent");
        QTest::addColumn<int>("density");
        QTest::addColumn<bool>("invert");
        QTest::newRow("50 is one half") << 50u << 0 << false;
        QTest::newRow("75 is 26 inverted") << 75u << 4 << true;
        QTest::newRow("200 is 100") << 200u << 7 << true;
        QTest::newRow("100") << 100u << 7 << true;
        QTest::newRow("0") << 0u << 7 << false;
        QTest::newRow("10") << 10u << 6 << false;
    }
    void editorRandomDensity()
    {
        QFETCH(unsigned, percent);
        QFETCH(int, density);
        QFETCH(bool, invert);
        bool inv = false;
        QCOMPARE(BitplaneDialog::randomDensity(percent, inv), density);
        QCOMPARE(inv, invert);
    }

    void editorRandomFillsChosenPlanes()
    {
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        click(d, BitplaneDialog::Initialise + 3);
        const std::vector<uint8_t> start = worldCells();
        const uint8_t M = byteOf(0x08);
        // Returns the share of cells with the chosen plane set. If another plane has changed it
        // returns -1, which fails both checks below. The comparison with start stays valid after
        // the second fill, since it masks out the plane being filled.
        auto fraction = [&] {
            int n = 0;
            const std::vector<uint8_t> now = worldCells();
            for (size_t i = 0; i < now.size(); ++i) {
                if ((now[i] & ~M) != (start[i] & ~M))
                    return -1.0;  // another plane changed
                n += (now[i] & M) != 0;
            }
            return double(n) / double(now.size());
        };
        click(d, 1132);
        QVERIFY(qAbs(fraction() - 0.5) < 0.03);
        setText(d, 1133, QStringLiteral("75"));
        click(d, 1132);
        // 26 % set, then inverted: about three quarters.
        QVERIFY(fraction() > 0.6);
    }

    void editorBufferTransfers()
    {
        f.w->command(cmd::Bitplanes);
        BitplaneDialog* d = f.w->bitplaneDialog();
        // Writing the whole byte clears the cell's other planes, so the result after the transfer
        // can be checked as an exact value.
        cellAt(0, 0) = 0x80;  // plane 0 only
        cellAt(1, 0) = 0x5A;
        const std::vector<uint8_t> start = worldCells();
        // One plane: plane 0 of the map into buffer plane 2, then back into map plane 3.
        click(d, BitplaneDialog::MapPlane + 0);
        click(d, BitplaneDialog::BufferPlane + 2);
        click(d, 1127);
        QCOMPARE(worldCells(), start);
        // Just the map side changes; the buffer side stays on plane 2. Cell (0,0) had plane 0 set
        // and so gains plane 3, while a cell without plane 0 must lose plane 3 if it had it.
        click(d, BitplaneDialog::MapPlane + 3);
        click(d, 1128);
        QCOMPARE(cellAt(0, 0), uint8_t(0x80 | byteOf(0x08)));
        for (size_t i = 0; i < start.size(); ++i)
            QCOMPARE(worldCells()[i] & byteOf(0x08), (start[i] & 0x80) ? byteOf(0x08) : 0);
        // All planes: whole cells.
        click(d, 1136);
        click(d, 1127);
        // The map is wiped between storing and fetching, so the 0x5A found afterwards can have
        // come only from the buffer.
        setWorldCells(std::vector<uint8_t>(start.size(), 0));
        click(d, 1128);
        QCOMPARE(worldCells()[1], uint8_t(0x5A));
        const std::vector<uint8_t> stored = worldCells();
        setWorldCells(std::vector<uint8_t>(start.size(), 0x11));
        // An exchange, not a copy: the first press brings back the stored cells and puts the 0x11
        // world into the buffer, and the second press returns it. A plain fetch would pass the
        // first check and fail the second.
        click(d, 1131);
        QCOMPARE(worldCells(), stored);
        click(d, 1131);
        QCOMPARE(worldCells(), std::vector<uint8_t>(start.size(), 0x11));
    }

    // --- Population log options and About --------------------------------------------

    void popLogOptionsManual()
    {
        // Frequency 0 stands for manual logging. The dialog then selects 1144 and still offers 100
        // as the interval, greyed out until 1145 is chosen.
        ascreen.setpopfreq(0);
        PopLogDialog d(f.w);
        QVERIFY(control<QRadioButton>(&d, 1144)->isChecked());
        QCOMPARE(text(&d, 1146), QStringLiteral("100"));
        QVERIFY(!control(&d, 1146)->isEnabled());
        click(&d, 1145);
        QVERIFY(control(&d, 1146)->isEnabled());
        setText(&d, 1146, QStringLiteral("25"));
        click(&d, 1);
        QCOMPARE(d.result(), 1);
        QCOMPARE(int(ascreen.getpopfreq()), 25);

        // A second dialog shows that the setting is read back from ascreen when the dialog is
        // built. Choosing manual must store 0 even though the interval field still says 25.
        PopLogDialog again(f.w);
        QVERIFY(control<QRadioButton>(&again, 1145)->isChecked());
        QCOMPARE(text(&again, 1146), QStringLiteral("25"));
        click(&again, 1144);
        QVERIFY(!control(&again, 1146)->isEnabled());
        click(&again, 1);
        QCOMPARE(again.result(), 1);
        QCOMPARE(int(ascreen.getpopfreq()), 0);

        // Button 2 must discard the edits: the 7 typed here may not reach ascreen.
        PopLogDialog cancelled(f.w);
        click(&cancelled, 1145);
        setText(&cancelled, 1146, QStringLiteral("7"));
        click(&cancelled, 2);
        QCOMPARE(cancelled.result(), 0);
        QCOMPARE(int(ascreen.getpopfreq()), 0);
    }

    void popLogOptionsRefuseBadIntervals_data()
    {
        QTest::addColumn<QString>("interval");
        QTest::newRow("zero") << "0";
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "abc";
    }
    void popLogOptionsRefuseBadIntervals()
    {
        QFETCH(QString, interval);
        PopLogDialog d(f.w);
        // Shown without exec(), so the test keeps control. Without this the later isVisible()
        // check could not tell that the refusal kept the dialog open.
        d.show();
        click(&d, 1145);
        setText(&d, 1146, interval);
        click(&d, 1);
        QCOMPARE(f.messages->messages(), std::vector<std::string>{"Invalid dump frequency.  Must be > 0."});
        QVERIFY(d.isVisible());
        QCOMPARE(control<QLineEdit>(&d, 1146)->selectedText(), interval);
        QCOMPARE(int(ascreen.getpopfreq()), 0);
    }

    void aboutClosesWithEscape()
    {
        AboutDialog d(f.w);
        // exec() blocks, so the key press is queued first and delivered by the dialog's own event
        // loop. The expected result is 1, whereas a plain QDialog rejects on Escape and returns 0.
        QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
        QCOMPARE(d.exec(), 1);

        QString seen, version;
        // This has to be armed before the command, which returns only after the modal dialog has
        // closed. The title and version are copied out while the dialog still exists.
        answerNextModal([&seen, &version](QWidget* m) {
            seen = m->windowTitle();
            if (auto* v = m->findChild<QLabel*>(QStringLiteral("version")))
                version = v->text();
            QTest::keyClick(m, Qt::Key_Escape);
        });
        f.w->command(cmd::About);
        QCOMPARE(seen, QStringLiteral("About Kineta Workshop"));
        QCOMPARE(version, QStringLiteral("Version " KINETA_VERSION));
    }
};

// Runs before main, adding the class to the registry under its own name. That name selects it on
// the command line: "test_shell TestDialogs" runs this class alone.
KINETA_REGISTER_TEST(TestDialogs)
#include "test_dialogs.moc"

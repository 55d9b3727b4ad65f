// File commands end to end with their dialogs answered by the test, the clipboard
// commands, and the Qt message boxes the program reports failures in.
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "display/palette.h"
#include "platform/midirecorder.h"
#include "sound/soundtrack.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/clipboard.h"
#include "shell/commands.h"
#include "shell/filecommands.h"
#include "shell/qtquestionsink.h"
#include "shell/strings.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Callers compare
// the result with a size or a non-empty head, so a file that was never written fails the check
// instead of passing it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every one and
// every data row. The window is therefore new each time, but the rule, the cells and the palette
// are reached through globals, so a test sets up what it depends on.
class TestFiles : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // The answer to a file dialog is always set up before the command that opens it, because
    // command() returns only when the dialog is done and the fields in seen are checked straight
    // after.
    void saveAndLoadRuleThroughTheDialogs()
    {
        QVERIFY(arule.load("n(3323)"));
        const QString generated = QString::fromLatin1(arule.name());
        const QString path = scratchDir() + QStringLiteral("/life");
        SeenDialog seen;
        answerFileDialog(seen, path);
        f.w->command(cmd::SaveRule);
        QCOMPARE(seen.title, QStringLiteral("Rule File"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("Rule (*.jc)")});
        QCOMPARE(seen.suffix, QStringLiteral("jc"));
        QVERIFY(seen.save);
        // A generated rule's name is offered as it is.
        QCOMPARE(seen.initialName, generated);
        // The name given to the dialog has no extension, so "life" must arrive on disk as
        // "life.jc".
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".jc")));
        QVERIFY(f.messages->messages().empty());

        QVERIFY(arule.load(""));
        // The world is set running here only so that the check after the load can show that
        // loading a rule halts it.
        f.w->command(cmd::Start);
        SeenDialog opened;
        answerFileDialog(opened, path + QStringLiteral(".jc"));
        f.w->command(cmd::LoadRule);
        QVERIFY(!running);
        QCOMPARE(opened.title, QStringLiteral("Rule File"));
        QVERIFY(!opened.save);
        // A rule loaded from a file is named by its full path. The path is in the local 8-bit
        // encoding, unlike the generated name above, which is read as Latin-1.
        QCOMPARE(QString::fromLocal8Bit(arule.name()), path + QStringLiteral(".jc"));
        // Life: a blinker turns over.
        setWorldCells(std::vector<uint8_t>(size_t(320) * 200, 0));
        for (int x = 10; x < 13; ++x)
            cellAt(x, 10) = 0x80;
        // The live cells are (10,10), (11,10) and (12,10). After one step (11,9) is born with
        // three live neighbours and (10,10) dies with only one, so the row has become a column.
        f.w->command(cmd::Step);
        QCOMPARE(cellAt(11, 9), uint8_t(0x80));
        QCOMPARE(cellAt(10, 10), uint8_t(0));
    }

    // Qt Test finds this table by the _data suffix and runs the test below once for each row. The
    // fromFile column is checked by calling initialName() directly, the fromGenerated column
    // through a real dialog.
    void saveDialogsOfferTheRuleName_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("fromFile");       // initial name with a rule loaded from a file
        QTest::addColumn<QString>("fromGenerated");  // ... with a generated rule
        QTest::newRow("save rule") << int(cmd::SaveRule) << "rules/brain.jc"
                                   << "Random-68";
        QTest::newRow("save experiment") << int(cmd::SaveExperiment) << "rules/brain.jc"
                                         << "Random-68";
        // From here on the rule's extension is replaced by that of the kind of file being saved,
        // so rules/brain.jc is offered as rules/brain.jcp. The two rows above keep the name
        // unchanged.
        QTest::newRow("pattern") << int(cmd::SavePatternCompressed) << "rules/brain.jcp"
                                 << "";
        QTest::newRow("ascii pattern") << int(cmd::SaveAsciiUncompressed) << "rules/brain.jcp"
                                       << "";
        QTest::newRow("bitmap") << int(cmd::SavePatternBitmap) << "rules/brain.bmp"
                                << "";
        QTest::newRow("palette") << int(cmd::SavePaletteBinary) << "rules/brain.jcc"
                                 << "";
        QTest::newRow("population log") << int(cmd::PopulationLog) << "rules/brain.jch"
                                        << "";
    }
    void saveDialogsOfferTheRuleName()
    {
        QFETCH(int, command);
        QFETCH(QString, fromFile);
        QFETCH(QString, fromGenerated);
        // The extension is chosen from the command: nullptr keeps the rule's own name, and
        // whatever is not listed falls through to .jcp, which serves both pattern rows. A new row
        // with another extension needs its own branch here.
        QCOMPARE(initialName("rules/brain.jc", command == cmd::SaveRule || command == cmd::SaveExperiment ? nullptr
                                               : command == cmd::SavePatternBitmap                        ? ".bmp"
                                               : command == cmd::SavePaletteBinary                        ? ".jcc"
                                               : command == cmd::PopulationLog                            ? ".jch"
                                                                                                          : ".jcp"),
                 fromFile);
        // The dialog itself, cancelled, with a generated rule.
        QVERIFY(arule.load("r(68)"));
        SeenDialog seen;
        answerFileDialog(seen, QString());
        f.w->command(command);
        QCOMPARE(seen.initialName, fromGenerated);
        // The dialog's details are recorded even when it is cancelled, so a cancelled dialog is
        // enough to check what was offered and no file is written.
        QVERIFY(seen.save);
    }

    void cancellingStillHalts()
    {
        for (int command : {int(cmd::LoadRule), int(cmd::LoadPattern), int(cmd::SavePatternUncompressed)}) {
            // Start is a toggle, so each pass depends on the pass before having left the world
            // halted. A pass that did not would end the test at the check below.
            f.w->command(cmd::Start);
            SeenDialog seen;
            answerFileDialog(seen, QString());
            f.w->command(command);
            // The loop has no data rows to name the case, so the command number is put into the
            // failure message.
            QVERIFY2(!running, qPrintable(QString::number(command)));
            // A recorded title proves that the dialog did open, so the halt was not seen merely
            // because the command stopped early.
            QVERIFY(!seen.title.isEmpty());
        }
        // The log may be opened while the world runs.
        f.w->command(cmd::Start);
        SeenDialog seen;
        answerFileDialog(seen, QString());
        f.w->command(cmd::PopulationLog);
        QVERIFY(running);
        QCOMPARE(seen.title, QStringLiteral("Population Log File"));
    }

    // The first filter is the two kinds joined together, so an extension added to either kind has
    // to be added to the first filter as well.
    void patternDialogShowsBothKinds()
    {
        SeenDialog seen;
        answerFileDialog(seen, QString());
        f.w->command(cmd::LoadPattern);
        // Every format first (the default), then each kind, then every file.
        QCOMPARE(seen.filters,
                 (QStringList{
                     QStringLiteral("All pattern files (*.jcp;*.bmp;*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz)"),
                     QStringLiteral("Pattern (*.jcp;*.bmp)"),
                     QStringLiteral("Other programs' patterns (*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz)"),
                     QStringLiteral("All files (*)")}));
        QCOMPARE(seen.title, QStringLiteral("Pattern File"));
    }

    void saveAndLoadPatternAndBitmap()
    {
        const std::vector<uint8_t> world = worldCells();
        const QString jcp = scratchDir() + QStringLiteral("/world.jcp");
        SeenDialog seen;
        answerFileDialog(seen, jcp);
        f.w->command(cmd::SaveAsciiCompressed);
        QVERIFY(QFileInfo::exists(jcp));

        const QString bmp = scratchDir() + QStringLiteral("/world.bmp");
        answerFileDialog(seen, bmp);
        f.w->command(cmd::SavePatternBitmap);
        const QByteArray bytes = readFile(bmp);
        // An uncompressed 8-bit bitmap of the whole world: 14 bytes of file header, 40 of info
        // header, 256 colours of 4 bytes and 320 * 200 pixels make 54 + 1024 + 64000 = 65078. Rows
        // need no padding, as 320 is a multiple of 4.
        QCOMPARE(bytes.size(), 65078);
        QCOMPARE(bytes.left(2), QByteArray("BM"));

        // The world is cleared before each load. Otherwise the comparison would also hold if the
        // load did nothing at all.
        setWorldCells(std::vector<uint8_t>(world.size(), 0));
        answerFileDialog(seen, jcp);
        f.w->command(cmd::LoadPattern);
        QCOMPARE(worldCells(), world);

        setWorldCells(std::vector<uint8_t>(world.size(), 0));
        answerFileDialog(seen, bmp);
        // The same command reads both kinds of file; only the name given to the dialog differs.
        f.w->command(cmd::LoadPattern);
        QCOMPARE(worldCells(), world);
        QVERIFY(f.messages->messages().empty());
    }

    void loadRuleTakesARuleStringTypedInTheNameBox()
    {
        SeenDialog seen;
        // This is not a path to any file. The dialog hands the text back as typed and the command
        // builds the rule from it, with the P suffix asking for a bounded plane, hence the check
        // that the map is no torus.
        answerFileDialog(seen, QStringLiteral("B36/S23:P320,200"));
        f.w->command(cmd::LoadRule);
        QCOMPARE(QString::fromLatin1(arule.name()), QStringLiteral("B36/S23:P320,200"));
        QVERIFY(!amap.torus());
        answerFileDialog(seen, QStringLiteral("B9/S23"));
        // A cell has eight neighbours at most, so B9 can never be met and the string is refused.
        // The single message also shows that the first load reported nothing.
        f.w->command(cmd::LoadRule);
        QCOMPARE(f.messages->messages().size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.messages->messages()[0]),
                 QStringLiteral("Cannot build the rule \"B9/S23\": B9 is not a neighbour count."));
    }

    void saveAndLoadRleAndPngThroughTheDialogs()
    {
        QVERIFY(arule.load("B36/S23"));
        // One cell in five is live, moving one column to the right with each row: x = 0, 5, 10 in
        // row 0 and x = 1, 6, 11 in row 1, where 7 + 3 = 10. A shifted or mirrored load would
        // therefore not match. Only two cell values are used, to suit the two-state rule.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                cellAt(x, y) = (x * 7 + y * 3) % 5 == 0 ? 0x80 : 0;
        const std::vector<uint8_t> world = worldCells();
        SeenDialog seen;
        const QString rle = scratchDir() + QStringLiteral("/world.rle");
        answerFileDialog(seen, rle);
        f.w->command(cmd::SavePatternRle);
        QCOMPARE(seen.filters, QStringList{QStringLiteral("RLE pattern (*.rle)")});
        // The rule was loaded without a size, yet the header carries T320,200: the writer adds the
        // torus and its dimensions.
        QVERIFY(readFile(rle).startsWith("x = 320, y = 200, rule = B36/S23:T320,200\n"));
        const QString png = scratchDir() + QStringLiteral("/world.png");
        answerFileDialog(seen, png);
        f.w->command(cmd::SavePatternPng);
        // The hex escape ends by itself before the P, which is not a hex digit, so the literal is
        // the byte 0x89 followed by the three letters.
        QVERIFY(readFile(png).startsWith("\x89PNG"));

        for (const QString& file : {rle, png}) {
            // Clearing inside the loop keeps the PNG load from passing on the cells that the RLE
            // load left behind.
            setWorldCells(std::vector<uint8_t>(world.size(), 0));
            answerFileDialog(seen, file);
            f.w->command(cmd::LoadPattern);
            QCOMPARE(worldCells(), world);
        }
        QVERIFY(f.messages->messages().empty());
    }

    // Save Pattern's items: one for each form every front end saves, each writing its form.
    void savePatternOffersEveryForm()
    {
        // The first bytes each form must write. The binz head states its length because it ends in
        // a zero byte; as a plain C string it would shrink to the colon, which a bin file starts
        // with too, and the two forms could no longer be told apart.
        const struct {
            const char* form;
            QByteArray head;
        } forms[] = {
            {"binz", QByteArray(":\0", 2)},
            {"bin", ":\x01"},
            {"asciiz", "*"},
            {"ascii", "0 "},
            {"bmp", "BM"},
            {"rle", "x = "},
            {"png", "\x89PNG"},
            {"cells", "!"},
            {"mc", "[M2]"},
            {"life", "#Life 1.06"},
            {"mcl", "#MCell"},
        };
        QVERIFY(arule.load("B3/S23"));
        setWorldCells(std::vector<uint8_t>(size_t(320) * 200, 0));
        cellAt(5, 5) = 0x80;
        // The commands of the Save Pattern menu and its submenus.
        QList<QAction*> items;
        // Looks through each top-level menu for the submenu titled "Save Pattern" and collects its
        // commands. An entry that opens a submenu is replaced by that submenu's entries, one level
        // deep; a separator would be collected too and upset the count at the end.
        for (QAction* top : f.w->menuBar()->actions())
            for (QAction* a : top->menu() ? top->menu()->actions() : QList<QAction*>())
                if (a->menu() && a->menu()->title() == QStringLiteral("Save Pattern"))
                    for (QAction* b : a->menu()->actions())
                        items += b->menu() ? b->menu()->actions() : QList<QAction*>{b};
        QStringList offered;
        // Command numbers are tried one by one, and those that save no pattern form give null. A
        // form whose command number is 4000 or more would not be found and would show up as
        // missing from the offered list.
        for (int id = 0; id < 4000; ++id)
            if (const interop::PatternForm* form = patternFormOfCommand(id)) {
                QVERIFY2(items.contains(f.w->action(id)), form->name);
                offered << QString::fromUtf8(form->name);
                SeenDialog seen;
                const QString file = scratchDir() + QStringLiteral("/forms.") + QString::fromUtf8(form->name);
                answerFileDialog(seen, file);
                f.w->command(id);
                QByteArray head;
                for (const auto& e : forms)
                    if (qstrcmp(e.form, form->name) == 0)
                        head = e.head;
                // The test for an empty head matters: every file starts with an empty array, so a
                // form without an entry in the table would otherwise pass unchecked.
                QVERIFY2(!head.isEmpty() && readFile(file).startsWith(head), form->name);
            }
        QStringList want;
        for (const auto& e : forms)
            want << QString::fromUtf8(e.form);
        // The offered names come in order of command number and the wanted ones in table order, so
        // both are sorted. Comparing whole lists then catches a missing form, an extra one and one
        // offered twice.
        offered.sort();
        want.sort();
        QCOMPARE(offered, want);
        // Each form's action has already been found among the items, so equal counts mean that the
        // menu holds nothing besides them.
        QCOMPARE(items.size(), want.size());
        QVERIFY(f.messages->messages().empty());
    }

    void failedLoadIsReported()
    {
        const QString path = scratchDir() + QStringLiteral("/junk.jcc");
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not a palette\n");
        // Closing flushes the text to disk, so the load below reads the whole line and not a file
        // that is still empty.
        junk.close();
        SeenDialog seen;
        answerFileDialog(seen, path);
        f.w->command(cmd::LoadPalette);
        QCOMPARE(seen.title, QStringLiteral("Colour Palette File"));
        QCOMPARE(f.messages->messages().size(), size_t(1));
    }

    // --- Clipboard -------------------------------------------------------------------

    void copyMapThenPasteRestoresWorldAndPalette()
    {
        // Colours whose 8-bit forms lose their low bits.
        for (int i = 0; i < 256; ++i)
            vgapal[i] = {uint8_t(i % 64), uint8_t((i * 7) % 64), uint8_t((i * 13) % 64)};
        ascreen.createPalette();
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                cellAt(x, y) = uint8_t(x * 3 + y * 5);
        // The sums wrap at 256, so x = 100 in row 0 gives 300 - 256 = 44. As 3 has no factor in
        // common with 256 and a row is longer than 256 cells, every row holds every byte value.
        const std::vector<uint8_t> world = worldCells();
        const PaletteTable pal = vgapal;
        f.w->command(cmd::CopyMap);
        const QMimeData* md = QApplication::clipboard()->mimeData();
        QVERIFY(md && md->hasImage());
        const QImage shown = qvariant_cast<QImage>(md->imageData());
        QCOMPARE(shown.size(), QSize(320, 200));
        // This is what another program would receive: one pixel for each cell, with colours by
        // index.
        QCOMPARE(shown.format(), QImage::Format_Indexed8);

        setWorldCells(std::vector<uint8_t>(world.size(), 0));
        // The palette is reset along with the cells, so that both have to come back from the
        // clipboard.
        resetPalette();
        f.w->command(cmd::Paste);
        QCOMPARE(worldCells(), world);
        QVERIFY(vgapal == pal);
        QVERIFY(f.messages->messages().empty());
    }

    void copyMapAlsoGivesRleAndPasteTakesPatternText()
    {
        QVERIFY(arule.load("B3/S23"));
        setWorldCells(std::vector<uint8_t>(worldCells().size(), 0));
        cellAt(5, 7) = 0x80;
        f.w->command(cmd::CopyMap);
        // In the RLE text 7$ skips rows 0 to 6, 5b passes over the dead cells in columns 0 to 4
        // and o is the live cell. Dead cells after the last live one are not written.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("x = 320, y = 200, rule = B3/S23:T320,200\n7$5bo!\n"));

        // Text alone, as another program copies a pattern: RLE, then plaintext.
        QVERIFY(arule.load(""));
        QApplication::clipboard()->setText(
            QStringLiteral("#N glider\nx = 3, y = 3, rule = B3/S23:P320,200\nbo$2bo$3o!"));
        QVERIFY(clipboardHoldsPatternText());
        f.w->command(cmd::Paste);
        // Pasting RLE takes the rule from its header as well as the cells; the P suffix turns the
        // torus off.
        QCOMPARE(QString::fromLatin1(arule.name()), QStringLiteral("B3/S23:P320,200"));
        QVERIFY(!amap.torus());
        std::vector<uint8_t> glider(worldCells().size(), 0);
        setWorldCells(glider);
        // The expected world is drawn by hand. A pattern three cells square is centred with its
        // corner at 160 - 1 = 159 and 100 - 1 = 99, so it covers columns 159 to 161 and rows 99 to
        // 101.
        cellAt(160, 99) = cellAt(161, 100) = cellAt(159, 101) = cellAt(160, 101) = cellAt(161, 101) = 0x80;
        glider = worldCells();
        setWorldCells(std::vector<uint8_t>(glider.size(), 0));
        QApplication::clipboard()->setText(QStringLiteral("!Name: glider\n.O\n..O\nOOO\n"));
        f.w->command(cmd::Paste);
        QCOMPARE(worldCells(), glider);

        // The bad letter comes after one $, so it stands in row 2 counted from 1. The glider must
        // still be there afterwards: a paste that fails leaves the world as it was.
        QApplication::clipboard()->setText(QStringLiteral("x = 3, y = 3\nbo$2b%!"));
        f.w->command(cmd::Paste);
        QCOMPARE(worldCells(), glider);
        QCOMPARE(f.messages->messages().size(), size_t(1));
        QVERIFY(f.messages->messages()[0].find("'%' at row 2 is not a cell letter") != std::string::npos);

        QApplication::clipboard()->setText(QStringLiteral("just some words"));
        QVERIFY(!clipboardHoldsPatternText());
    }

    void pasteConvertsOtherImages()
    {
        QImage img(100, 50, QImage::Format_RGB32);
        img.fill(qRgb(255, 0, 0));
        img.setPixel(0, 0, qRgb(0, 0, 255));
        QApplication::clipboard()->setImage(img);
        f.w->command(cmd::Paste);
        QVERIFY(f.messages->messages().empty());
        // Centred: columns 110..209, rows 75..124 hold the image, the rest is clear.
        QCOMPARE(cellAt(0, 0), uint8_t(0));
        // The image is 100 by 50, so its corner falls at 160 - 50 = 110 and 100 - 25 = 75. The one
        // blue pixel at image position (0,0) therefore has to be in cell (110,75), which also
        // shows that the image is not turned over.
        const uint8_t red = cellAt(150, 100), blue = cellAt(110, 75);
        QVERIFY(red != blue);
        // A cell's byte is not itself a palette index; stateOf() gives the index. Palette
        // components run from 0 to 63, so a full 255 in the image is expected back as 63.
        const auto colour = [](uint8_t cell) { return vgapal[stateOf(cell)]; };
        QCOMPARE(colour(red), (std::array<uint8_t, 3>{63, 0, 0}));
        QCOMPARE(colour(blue), (std::array<uint8_t, 3>{0, 0, 63}));
    }

    void pasteFallsBackFromABadBitmap()
    {
        QImage img(10, 10, QImage::Format_RGB32);
        img.fill(qRgb(0, 255, 0));
        auto* md = new QMimeData;
        // The bitmap entry has the right first letters but no usable content, so the paste has to
        // go on to the image stored beside it.
        md->setData(QStringLiteral("image/bmp"), QByteArray("BM not really a bitmap"));
        md->setImageData(img);
        // The clipboard takes ownership of the data object, which is why the test never deletes
        // it.
        QApplication::clipboard()->setMimeData(md);
        f.w->command(cmd::Paste);
        QVERIFY(f.messages->messages().empty());
        // The ten by ten image covers columns 155 to 164 and rows 95 to 104, so this cell lies
        // inside it.
        QCOMPARE(vgapal[stateOf(cellAt(160, 100))], (std::array<uint8_t, 3>{0, 63, 0}));

        auto* bad = new QMimeData;
        bad->setData(QStringLiteral("image/bmp"), QByteArray("BM not really a bitmap"));
        QApplication::clipboard()->setMimeData(bad);
        f.w->command(cmd::Paste);
        // Without an image to fall back on the failure is reported. The whole list is compared, so
        // exactly one message is allowed.
        QCOMPARE(f.messages->messages(), std::vector<std::string>{"Clipboard bitmap is in an incompatible format."});
    }

    void pasteFromAnEmptyClipboardDoesNothing()
    {
        QApplication::clipboard()->clear();
        const std::vector<uint8_t> world = worldCells();
        f.w->command(cmd::Paste);
        QCOMPARE(worldCells(), world);
        QVERIFY(f.messages->entries.empty());
    }

    void copyScreenIsThePictureAsShown()
    {
        f.w->command(cmd::Zoom2);
        f.w->command(cmd::CopyScreen);
        const QImage img = QApplication::clipboard()->image();
        QCOMPARE(img.size(), QSize(640, 400));
        // Every cell is two by two pixels in the colour of its state.
        for (auto [x, y] : {std::pair{0, 0}, {17, 33}, {319, 199}}) {
            const auto c = vgapal[stateOf(cellAt(x, y))];
            // The palette holds components of 0 to 63 while qRgb() takes 0 to 255, so colour8()
            // converts them first.
            const QRgb want = qRgb(colour8(c[0]), colour8(c[1]), colour8(c[2]));
            // Cell (17,33) covers pixels 34 and 35 across and 66 and 67 down. The last cell,
            // (319,199), ends at pixel (639,399), the corner of the picture.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    QCOMPARE(img.pixel(2 * x + dx, 2 * y + dy), want);
        }
        // The histogram when it is shown.
        amap.sethisto(True);
        f.w->command(cmd::CopyScreen);
        QVERIFY(QApplication::clipboard()->image() != img);
    }

    // --- Soundtrack, user evaluator, movie ---------------------------------------------

    void soundtrackPlaysWithTheRunAndHoldsTheClose()
    {
        // A MIDI output and a timer on a virtual clock from window creation on.
        f.close();
        // The timer and the MIDI device have to exist before the window opens, and the device uses
        // the timer, so the timer is declared first and destroyed last.
        VirtualClockTimer clock;
        RecordingMidiDevice midi(&clock);
        f.open();
        QVERIFY(haveMIDI);
        // The enabled state, check marks and texts of the menu items are brought up to date by
        // initMenu(), so it is called again before each look at an action.
        f.w->initMenu();
        QVERIFY(f.w->action(cmd::LoadSoundTrack)->isEnabled());
        QVERIFY(!f.w->action(cmd::CloseSoundTrack)->isEnabled());

        SeenDialog seen;
        answerFileDialog(seen, QStringLiteral(KINETA_SOURCE_DIR "/tests/sound/data/suite.mid"));
        QTest::keyClick(f.w->view(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(seen.title, QStringLiteral("Soundtrack Files"));
        QCOMPARE(seen.filters, QStringList{QStringLiteral("Soundtrack (*.mid)")});
        // soundPlay is set once a soundtrack is loaded, while soundPlaying is set only when the
        // world starts and the player is really at work.
        QVERIFY(soundPlay);
        f.w->initMenu();
        QVERIFY(f.w->action(cmd::CloseSoundTrack)->isEnabled());

        f.w->command(cmd::Start);
        QVERIFY(running);
        QVERIFY(soundPlaying);
        QVERIFY(!midi.messages().empty());  // the opening track's first events
        // Nothing can be loaded or closed under the player.
        QSignalSpy spy(f.w, &MainWindow::commandIssued);
        QTest::keyClick(f.w->view(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(spy.count(), 0);
        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::CloseSoundTrack)->isEnabled());

        // Halting asks the player to stop; starting again before it has stopped carries on.
        f.w->command(cmd::Start);
        QVERIFY(!running);
        QVERIFY(soundPlaying);
        f.w->command(cmd::Start);
        QVERIFY(soundPlaying);
        // A close request waits for the end of play; a second one changes nothing.
        f.w->close();
        QVERIFY(!running);
        QVERIFY(f.w->isVisible());
        f.w->close();
        QVERIFY(f.w->isVisible());
        // Time passes only when the virtual clock is advanced. Running it until idle plays the
        // soundtrack to its end, after which the event loop has to turn for the window to close,
        // hence the QTRY below.
        QVERIFY(clock.runUntilIdle());
        QTRY_VERIFY(!f.w->isVisible());
        QVERIFY(!soundPlaying);
        // The window is closed here and not left to cleanup(), because the timer and the device
        // are locals that are gone by then. cleanup() closes the fixture a second time.
        f.close();
    }

    void loadingASoundtrackFreesTheOldOneFirst()
    {
        f.close();
        VirtualClockTimer clock;
        RecordingMidiDevice midi(&clock);
        f.open();
        SeenDialog seen;
        answerFileDialog(seen, QStringLiteral(KINETA_SOURCE_DIR "/tests/sound/data/suite.mid"));
        f.w->command(cmd::LoadSoundTrack);
        QVERIFY(soundPlay);
        answerFileDialog(seen, QString());
        f.w->command(cmd::LoadSoundTrack);
        // The dialog was cancelled, yet the old soundtrack is gone: it is given up before the new
        // file is asked for.
        QVERIFY(!soundPlay);
        // Too few tracks for a soundtrack: reported, nothing kept.
        answerFileDialog(seen, QStringLiteral(KINETA_SOURCE_DIR "/tests/sound/data/short.mid"));
        f.w->command(cmd::LoadSoundTrack);
        // Comparing the whole list also shows that the good load and the cancelled one reported
        // nothing.
        QCOMPARE(f.messages->messages(),
                 std::vector<std::string>{"Soundtrack load failed: 3 tracks: a soundtrack needs at least 4 (track 0 "
                                          "the tempo map, then the body tracks, the opening and the closing)."});
        QVERIFY(!soundPlay);
        f.close();
    }

#ifdef SPINQUAD_PATH
    void loadUserEvaluatorEnablesItsItems()
    {
        SeenDialog seen;
        answerFileDialog(seen, QStringLiteral(SPINQUAD_PATH));
        f.w->command(cmd::LoadEvaluator);
        QCOMPARE(seen.title, QStringLiteral("User Evaluator File"));
        QVERIFY(f.messages->messages().empty());
        QVERIFY(arule.hasown());
        QVERIFY(owncode);
        f.w->initMenu();
        QVERIFY(f.w->action(cmd::WorldEvaluator)->isEnabled());
        QVERIFY(f.w->action(cmd::EvaluatorSettings)->isEnabled());
        f.w->command(cmd::WorldEvaluator);
        f.w->initMenu();
        QVERIFY(f.w->action(cmd::WorldEvaluator)->isChecked());
        // The generation is noted first, to show that a step with the user evaluator selected
        // counts as exactly one generation.
        const int32_t g = generation;
        f.w->command(cmd::Step);
        QCOMPARE(generation, g + 1);
        // An algorithmic rule unbinds it again.
        QVERIFY(arule.load("n(3323)"));
        owncode = False;
        f.w->initMenu();
        QVERIFY(!f.w->action(cmd::WorldEvaluator)->isEnabled());
    }
#endif

    void movieRecordsWhileTheWorldRuns()
    {
        // The world is started first, so that the later check can show that opening the movie
        // dialog does not halt it, unlike the dialogs for rules and patterns.
        f.w->command(cmd::Start);
        const QString path = scratchDir() + QStringLiteral("/run.avi");
        SeenDialog seen;
        answerFileDialog(seen, path);
        f.w->command(cmd::Movie);
        QCOMPARE(seen.title, QStringLiteral("Movie File"));
        QCOMPARE(seen.suffix, QStringLiteral("avi"));
        QVERIFY(running);
        QVERIFY(ascreen.shooting());
        f.w->initMenu();
        QCOMPARE(f.w->action(cmd::Movie)->text(), QStringLiteral("Stop &Movie Recording"));
        const int32_t g = generation;
        // Waits in the event loop until more than ten generations have passed, so that there are
        // frames to record.
        QTRY_VERIFY(generation > g + 10);
        // The same command now stops the recording, without a dialog and without halting the
        // world. The file is examined only after this.
        f.w->command(cmd::Movie);
        QVERIFY(!ascreen.shooting());
        QVERIFY(running);
        QVERIFY(QFileInfo(path).size() > 10000);
        QCOMPARE(readFile(path).left(4), QByteArray("RIFF"));
    }

    // --- Message boxes and strings ----------------------------------------------------

    void messagesAreModalBoxesOwnedByTheWindow()
    {
        f.messages.reset();  // the window's own sink again
        struct Seen {
            QString title, text;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QWidget* parent = nullptr;
        };
        std::vector<Seen> seen;
        // A failed QVERIFY here returns from the lambda only, not from the test. The box's
        // properties are copied because the box is gone once the message call returns.
        auto answer = [&seen](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            QVERIFY(box);
            seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
            box->accept();
        };
        // An answer serves one box only and must be set up beforehand, since showMessage() does
        // not return until its box is closed.
        answerNextModal(answer);
        showMessage("Cannot create bitmap file.");
        answerNextModal(answer);
        showMessage("Disk full", "Simulation Halted");
        QCOMPARE(seen.size(), size_t(2));
        QCOMPARE(seen[0].title, QStringLiteral("Error"));
        QCOMPARE(seen[0].text, QStringLiteral("Cannot create bitmap file."));
        QCOMPARE(seen[0].icon, QMessageBox::Critical);
        QCOMPARE(seen[0].parent, f.w);
        QCOMPARE(seen[1].title, QStringLiteral("Simulation Halted"));

        // Pattern reader lines: one box for all the lines of one command.
        answerNextModal(answer);
        diagnostic("line 3: bad character");
        diagnostic("line 4: bad character");
        // The two lines are gathered and shown later from the event loop, joined by a line break,
        // so the test has to wait for the box instead of finding it at once.
        QTRY_COMPARE(seen.size(), size_t(3));
        QCOMPARE(seen[2].text, QStringLiteral("line 3: bad character\nline 4: bad character"));
        f.messages = std::make_unique<RecordingMessageSink>();
    }

    void questionsAreYesNoBoxesDefaultingToNo()
    {
        // Creating the sink is enough to have questions shown as Qt boxes: askYesNo() is called
        // without any reference to it.
        QtQuestionSink sink;
        QString title, text;
        answerNextModal([&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(QMessageBox::Yes)->click();
        });
        QVERIFY(askYesNo("Load it?", "User Evaluator"));
        QCOMPARE(title, QStringLiteral("User Evaluator"));
        QCOMPARE(text, QStringLiteral("Load it?"));
        // Return presses the default button, so this checks by behaviour what the comparison above
        // checked by property: a careless key press answers No.
        answerNextModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Return); });
        QVERIFY(!askYesNo("Load it?"));
    }

    void markupInNamesIsShownAsItIs()
    {
        f.messages.reset();  // the window's own sink again
        // A message quoting a file name with markup in it.
        QString shown;
        // Starts as AutoText, so that PlainText can only have come from the label itself. With
        // AutoText, Qt would render the tags in the name as markup.
        Qt::TextFormat format = Qt::AutoText;
        answerNextModal([&](QWidget* m) {
            // This is the object name Qt gives the text label inside a message box; QMessageBox
            // has no public call that returns the label.
            auto* label = m->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            shown = label->text();
            format = label->textFormat();
            qobject_cast<QMessageBox*>(m)->accept();
        });
        showMessage("Cannot open user evaluator file <b>big</b> <a href=\"x\">here</a>.jco");
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, QStringLiteral("Cannot open user evaluator file <b>big</b> <a href=\"x\">here</a>.jco"));

        // The native-code question for a library and a rule whose names hold markup, the
        // rule's name far too long for a box.
        const QString dir = scratchDir();
        const QString library = dir + QStringLiteral("/<b>spin.jco");
        // QFile::copy() refuses to overwrite, so a copy left from an earlier run has to be removed
        // first.
        QFile::remove(library);
        QVERIFY(QFile::copy(QStringLiteral(SPINQUAD_PATH), library));
        // The file name alone is 306 characters long. No such file is created; only its name is
        // passed on for the question to quote.
        const std::string ruleFile = dir.toStdString() + "/" + std::string(300, 'r') + "<i>.jc";
        QtQuestionSink sink;
        QString detail;
        answerNextModal([&](QWidget* m) {
            auto* box = qobject_cast<QMessageBox*>(m);
            QVERIFY(box);
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            shown = label->text();
            format = label->textFormat();
            detail = box->detailedText();
            box->button(QMessageBox::No)->click();
        });
        rule r;
        QVERIFY(!r.loadRequestedCode(library.toLocal8Bit().constData(), ruleFile.c_str()));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY2(shown.contains(library + QStringLiteral(", which runs as native code. Load it?")), qPrintable(shown));
        // The long name is shortened in the middle: the directory at its start and the last 40
        // letters with the extension stay readable, with dots between them.
        QVERIFY2(shown.startsWith(QStringLiteral("The rule ") + dir) && shown.contains(QStringLiteral("r...r")) &&
                     shown.contains(QString(40, u'r') + QStringLiteral("<i>.jc asks")),
                 qPrintable(shown));
        QVERIFY(shown.size() < 400);
        // What the text leaves out is not lost: the detailed text carries both paths in full.
        QVERIFY(detail.contains(QString::fromStdString(ruleFile)));
        QVERIFY(detail.contains(library));
        // Answering No makes the call return false and leaves the rule without code of its own.
        QVERIFY(!r.hasown());
        f.messages = std::make_unique<RecordingMessageSink>();
    }

    void rstringRotatesTenBuffers()
    {
        const char* first = rstring(IDS_APP_TITLE);
        QCOMPARE(QByteArray(first), QByteArray("Kineta Workshop"));
        for (int i = 0; i < 9; ++i)
            QVERIFY(rstring(IDS_CREATE_FAILED) != first);
        // This is the eleventh call, so it gets the first buffer again and overwrites its text. A
        // pointer from rstring() therefore stays good for the next nine calls only; text needed
        // longer must be copied.
        QCOMPARE(rstring(IDS_REGISTER_FAILED), first);
        QCOMPARE(QByteArray(first), QByteArray("Error registering window class"));
        QCOMPARE(QByteArray(rstring(999)), QByteArray());
    }
};

// The include that follows is needed because the Q_OBJECT class is defined in a .cpp file, so its
// generated code has to be compiled as part of this one.
KINETA_REGISTER_TEST(TestFiles)
#include "test_files.moc"

/*
 * Builds the menu bar from one flat table of rows and translates key presses into the same command
 * numbers the menu items carry. buildMenu walks the table with a stack of open menus, then marks
 * which items can be ticked, and hands back the actions by command number together with the menus
 * it made. The key tables are separate data: text after a tab in a menu row is only shown beside
 * the item and binds no key here. A changed shortcut therefore has to be edited in both the row
 * and the key table that acceleratorCommand searches.
 */
#include "shell/menu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "shell/commands.h"

namespace {

// One row of the menu description: a command item, a separator, or a sub-menu that holds
// the rows up to its matching End.
struct Row {
    // End closes the innermost Popup still open, so the two must pair up like brackets.
    enum Kind { Item, Separator, Popup, End } kind;
    // Zero in every row that is not an Item.
    int command;
    // Null for Separator and End rows, whose text is never read.
    const char* text;
    // The enabled state at creation, read for items and popups only.
    bool grayed;
};

// These four helpers fill Row by position, so a change to the order of its fields must be made in
// each of them. Items and popups start enabled unless the last argument says otherwise.
constexpr Row I(int c, const char* t, bool g = false) { return {Row::Item, c, t, g}; }
constexpr Row Sep() { return {Row::Separator, 0, nullptr, false}; }
constexpr Row Pop(const char* t, bool g = false) { return {Row::Popup, 0, t, g}; }
constexpr Row End() { return {Row::End, 0, nullptr, false}; }

// The whole menu bar in display order. Separators and items must stand inside a popup, because
// buildMenu adds them to the innermost open menu. A command number should have one row only, since
// a later row would replace the earlier one in the lookup. The top-level titles use the mnemonics
// F, E, U, O and H, which keeps Alt+C, Alt+M, Alt+R and Alt+S free for the accelerators.
const Row menu101[] = {
    Pop("&File"),
    I(cmd::LoadRule, "Load &Rule...\tCtrl+L"),
    I(cmd::LoadPattern, "Load &Pattern...\tCtrl+P"),
    I(cmd::LoadPalette, "Load &Colour Palette...\tCtrl+K"),
    I(cmd::LoadEvaluator, "Load &User Evaluator...\tCtrl+U"),
    I(cmd::LoadSoundTrack, "Load Sound &Track...\tCtrl+T"),
    I(cmd::CloseSoundTrack, "Close Sound Track"),
    Sep(),
    I(cmd::Movie, "Record &Movie..."),
    I(cmd::PopulationLog, "Population &Log..."),
    Sep(),
    I(cmd::SaveExperiment, "&Save Experiment..."),
    I(cmd::SaveRule, "Save Rule..."),
    Pop("Save Pattern"),
    Pop("&Binary"),
    I(cmd::SavePatternCompressed, "&Compressed"),
    I(cmd::SavePatternUncompressed, "&Uncompressed"),
    End(),
    Pop("&ASCII"),
    I(cmd::SaveAsciiCompressed, "&Compressed"),
    I(cmd::SaveAsciiUncompressed, "&Uncompressed"),
    End(),
    I(cmd::SavePatternBitmap, "&Windows .BMP File"),
    I(cmd::SavePatternRle, "&RLE File"),
    I(cmd::SavePatternPng, "&PNG File"),
    I(cmd::SavePatternCells, "Plain&text .cells File"),
    I(cmd::SavePatternMacrocell, "&Macrocell File"),
    I(cmd::SavePatternLife, "&Life 1.06 File"),
    I(cmd::SavePatternMcell, "M&Cell File"),
    End(),
    Pop("Save Colour Palette"),
    I(cmd::SavePaletteBinary, "&Binary"),
    I(cmd::SavePaletteAscii, "&ASCII"),
    End(),
    Sep(),
    I(cmd::Exit, "E&xit"),
    Sep(),
    Pop("Recent &Files"),
    I(cmd::ClearRecentFiles, "&Clear Recent Files"),
    End(),
    I(cmd::PatternInfo, "Pattern &Info...\tCtrl+I"),
    End(),
    Pop("&Edit"),
    I(cmd::CopyScreen, "&Copy Screen\tCtrl+C"),
    I(cmd::CopyMap, "Copy &Map\tAlt+C"),
    I(cmd::Paste, "&Paste\tCtrl+V"),
    Sep(),
    I(cmd::Bitplanes, "&Bitplanes\tCtrl+B"),
    I(cmd::AlgorithmicRule, "Algorithmic &Rule"),
    Pop("&Shortcuts"),
    I(cmd::RandomMap, "Random &Map\tAlt+M"),
    I(cmd::RandomRule, "&Random Rule\tAlt+R"),
    I(cmd::SwapPlanes, "&Swap Planes 0 and 1\tAlt+S"),
    End(),
    Sep(),
    I(cmd::UndoDrawing, "&Undo Drawing\tCtrl+Shift+Z"),
    I(cmd::Undo, "U&ndo\tAlt+Backspace"),
    I(cmd::Redo, "R&edo\tCtrl+Y"),
    Sep(),
    I(cmd::SelectMode, "Select M&ode"),
    I(cmd::SelectAll, "Select &All\tCtrl+A"),
    I(cmd::Deselect, "&Deselect\tCtrl+Shift+A"),
    I(cmd::CopySelection, "Copy Se&lection\tCtrl+Shift+C"),
    I(cmd::CutSelection, "Cu&t Selection\tCtrl+X"),
    I(cmd::PasteFloating, "Paste &Here...\tCtrl+Shift+V"),
    I(cmd::ClearInside, "Clear &Inside\tDel"),
    I(cmd::ClearOutside, "Clear Out&side\tShift+Del"),
    I(cmd::FillRandom, "&Fill at Random...\tCtrl+5"),
    Pop("Rotate and &Flip"),
    I(cmd::RotateClockwise, "Rotate &Clockwise"),
    I(cmd::RotateAnticlockwise, "Rotate &Anticlockwise"),
    I(cmd::FlipLeftRight, "Flip &Left to Right"),
    I(cmd::FlipTopBottom, "Flip &Top to Bottom"),
    End(),
    End(),
    // Not "&Run": Alt+R is Random Rule.
    Pop("R&un"),
    I(cmd::Start, "&Start\tEnter"),
    I(cmd::Step, "S&tep\tSpace"),
    Sep(),
    I(cmd::DumpPopulation, "&Dump Population\tCtrl+Z"),
    Sep(),
    Pop("S&peed"),
    I(cmd::SpeedFull, "&Full Speed"),
    I(cmd::SpeedMaximum, "&Maximum"),
    Sep(),
    I(cmd::Speed1000, "1,000 Generations per Second"),
    I(cmd::Speed300, "300 Generations per Second"),
    I(cmd::Speed100, "100 Generations per Second"),
    I(cmd::Speed30, "30 Generations per Second"),
    I(cmd::Speed10, "10 Generations per Second"),
    I(cmd::Speed3, "3 Generations per Second"),
    I(cmd::Speed1, "1 Generation per Second"),
    Sep(),
    I(cmd::Faster, "F&aster\t+"),
    I(cmd::Slower, "S&lower\t-"),
    End(),
    Pop("Step Si&ze"),
    I(cmd::StepSize1, "&1 Generation"),
    I(cmd::StepSize1 + 1, "&2 Generations"),
    I(cmd::StepSize1 + 2, "&4 Generations"),
    I(cmd::StepSize1 + 3, "&8 Generations"),
    I(cmd::StepSize1 + 4, "1&6 Generations"),
    I(cmd::StepSize1 + 5, "&32 Generations"),
    I(cmd::StepSize1 + 6, "6&4 Generations"),
    I(cmd::StepSize1 + 7, "12&8 Generations"),
    I(cmd::StepSize1 + 8, "25&6 Generations"),
    I(cmd::StepSize1 + 9, "51&2 Generations"),
    I(cmd::StepSize1 + 10, "1,02&4 Generations"),
    Sep(),
    I(cmd::StepSize, "&Other..."),
    End(),
    Sep(),
    I(cmd::StopRun, "Sto&p\tEsc"),
    I(cmd::RestoreStart, "Restore Start &Pattern\tCtrl+R"),
    I(cmd::SetRule, "Set R&ule...\tCtrl+Shift+R"),
    End(),
    Pop("&Options"),
    I(cmd::ShowHistogram, "Show &Histogram\tCtrl+H"),
    Sep(),
    I(cmd::Dashboard, "&Dashboard\tCtrl+D"),
    Pop("&World"),
    Pop("&One-Dimensional"),
    I(cmd::World1D8, "&8 Neighbours, 1 bit"),
    I(cmd::World1D4, "&4 Neighbours, 2 bits"),
    I(cmd::World1D2, "&2 Neighbours, 4 bits"),
    End(),
    Pop("&Two-Dimensional"),
    I(cmd::World2D8, "&8 Neighbours, 1 bit"),
    I(cmd::WorldSum8, "&8 Neighbours, Sum of 8"),
    I(cmd::WorldSum4, "&4 Neighbours, Sum of 4"),
    End(),
    I(cmd::Wrap, "&Wrap\tCtrl+W"),
    I(cmd::WorldEvaluator, "&User Evaluator"),
    End(),
    I(cmd::Texture, "&Texture"),
    I(cmd::EvaluatorSettings, "&User Evaluator..."),
    I(cmd::PopulationLogOptions, "&Population Log..."),
    Sep(),
    Pop("&Zoom"),
    I(cmd::Zoom1, "&1:1\tCtrl+1"),
    I(cmd::Zoom2, "&2:1\tCtrl+2"),
    I(cmd::Zoom3, "&3:1\tCtrl+3"),
    I(cmd::Zoom4, "&4:1\tCtrl+4"),
    Sep(),
    I(cmd::ZoomIn, "Zoom &In\tWheel Up"),
    I(cmd::ZoomOut, "Zoom &Out\tWheel Down"),
    I(cmd::ZoomFit, "&Fit"),
    I(cmd::CentreView, "&Centre on Live Cells\tHome"),
    I(cmd::Overview, "O&verview"),
    End(),
    Sep(),
    Pop("&Geek", true),
    I(cmd::Geek1, "", true),
    I(cmd::Geek2, "", true),
    End(),
    Sep(),
    I(cmd::DrawingState, "Drawing &State..."),
    I(cmd::WorldSize, "World S&ize..."),
    End(),
    Pop("&Help"),
    I(cmd::HelpContents, "Contents\tF1"),
    I(cmd::HelpSearch, "Search...", true),
    Sep(),
    I(cmd::About, "&About ..."),
    End(),
};

// Groups of exclusive choices: shown as radio items.
constexpr int SpeedChoices[] = {cmd::SpeedFull, cmd::SpeedMaximum, cmd::Speed1000, cmd::Speed300, cmd::Speed100,
                                cmd::Speed30,   cmd::Speed10,      cmd::Speed3,    cmd::Speed1};

// Items that can show a mark, speeds included, because joining an action group does not make an
// action checkable. Each number here needs a row in the menu table. The step sizes, Select Mode
// and Overview are made checkable in buildMenu instead.
constexpr int Checkable[] = {cmd::ShowHistogram, cmd::World1D8,  cmd::World1D4, cmd::World1D2,       cmd::World2D8,
                             cmd::WorldSum8,     cmd::WorldSum4, cmd::Wrap,     cmd::WorldEvaluator, cmd::SpeedFull,
                             cmd::SpeedMaximum,  cmd::Speed1000, cmd::Speed300, cmd::Speed100,       cmd::Speed30,
                             cmd::Speed10,       cmd::Speed3,    cmd::Speed1};

}  // namespace

// Connects no signal: the caller gets the actions and can read each one's command number from its
// data. The menus, actions and groups belong to the bar or to menus under it, so the returned
// pointers are good only as long as the bar lives.
MenuItems buildMenu(QMenuBar* bar)
{
    MenuItems items;
    // The menus opened and not yet closed, innermost last. Empty means the next popup is a
    // top-level title.
    QList<QMenu*> stack;
    for (const Row& r : menu101) {
        switch (r.kind) {
        case Row::Popup: {
            // For example, File goes on the bar, Save Pattern into File and Binary into Save
            // Pattern. The End after Binary's items uncovers Save Pattern again, so ASCII becomes
            // Binary's neighbour and not its child.
            QMenu* m = stack.isEmpty() ? bar->addMenu(QString::fromUtf8(r.text))
                                       : stack.last()->addMenu(QString::fromUtf8(r.text));
            m->setEnabled(!r.grayed);
            // Menus are listed in the order they open, sub-menus included, so Edit is at index 6,
            // after File and the five menus inside it. A new popup shifts the index of every later
            // one.
            items.menus.append(m);
            stack.append(m);
            break;
        }
        // One End too many would take from an empty list. One too few would go unnoticed here and
        // put the next top-level menu inside the previous one.
        case Row::End: stack.removeLast(); break;
        case Row::Separator: stack.last()->addSeparator(); break;
        case Row::Item: {
            QAction* a = stack.last()->addAction(QString::fromUtf8(r.text));
            // The number is also in the object name, for example cmd followed by its digits, so an
            // action can be found by name through Qt's object tree.
            a->setObjectName(QStringLiteral("cmd%1").arg(r.command));
            a->setData(r.command);
            a->setEnabled(!r.grayed);
            items.byCommand.insert(r.command, a);
            break;
        }
        }
    }
    // Must follow the loop over the rows: the lookup yields null for a command without an item,
    // and the result is used unchecked.
    for (int c : Checkable)
        items.byCommand.value(c)->setCheckable(true);
    // Action groups are exclusive by default, so ticking one speed clears the others. The world
    // types get no group here, so ticking one of them leaves the others' marks as they were.
    auto* speedGroup = new QActionGroup(bar);
    for (int c : SpeedChoices)
        speedGroup->addAction(items.byCommand.value(c));
    auto* stepGroup = new QActionGroup(bar);
    // Relies on eleven consecutive command numbers from StepSize1, where offset k stands for 2 to
    // the power k generations: offset 3 is 8 and offset 10 is 1,024. The Other item stays outside
    // the group and cannot be ticked.
    for (int k = 0; k <= 10; ++k) {
        QAction* a = items.byCommand.value(cmd::StepSize1 + k);
        a->setCheckable(true);
        stepGroup->addAction(a);
    }
    // Matches the step size of 1 that MainWindow starts with. No speed is ticked here.
    items.byCommand.value(cmd::StepSize1)->setChecked(true);
    // Select Mode and Overview are independent switches. Qt flips the mark of a checkable action
    // itself when it is triggered, before the triggered signal goes out.
    items.byCommand.value(cmd::SelectMode)->setCheckable(true);
    items.byCommand.value(cmd::Overview)->setCheckable(true);
    return items;
}

// The first table searched, so its entries win if a key is also in the added ones. Ctrl+Z is Dump
// Population here, which leaves the undo commands to use other keys. Return and Enter are separate
// key codes in Qt, so Start needs both.
const QList<Accelerator>& acceleratorTable()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QList<Accelerator> table = {
        {Qt::Key_1, Qt::ControlModifier, cmd::Zoom1},         {Qt::Key_2, Qt::ControlModifier, cmd::Zoom2},
        {Qt::Key_B, Qt::ControlModifier, cmd::Bitplanes},     {Qt::Key_C, Qt::ControlModifier, cmd::CopyScreen},
        {Qt::Key_C, Qt::AltModifier, cmd::CopyMap},           {Qt::Key_D, Qt::ControlModifier, cmd::Dashboard},
        {Qt::Key_H, Qt::ControlModifier, cmd::ShowHistogram}, {Qt::Key_K, Qt::ControlModifier, cmd::LoadPalette},
        {Qt::Key_L, Qt::ControlModifier, cmd::LoadRule},      {Qt::Key_M, Qt::AltModifier, cmd::RandomMap},
        {Qt::Key_P, Qt::ControlModifier, cmd::LoadPattern},   {Qt::Key_R, Qt::AltModifier, cmd::RandomRule},
        {Qt::Key_S, Qt::AltModifier, cmd::SwapPlanes},        {Qt::Key_T, Qt::ControlModifier, cmd::LoadSoundTrack},
        {Qt::Key_U, Qt::ControlModifier, cmd::LoadEvaluator}, {Qt::Key_V, Qt::ControlModifier, cmd::Paste},
        {Qt::Key_F1, Qt::NoModifier, cmd::HelpContents},      {Qt::Key_Return, Qt::NoModifier, cmd::Start},
        {Qt::Key_Enter, Qt::NoModifier, cmd::Start},          {Qt::Key_Space, Qt::NoModifier, cmd::Step},
        {Qt::Key_W, Qt::ControlModifier, cmd::Wrap},          {Qt::Key_Z, Qt::ControlModifier, cmd::DumpPopulation},
    };
    return table;
}

const QList<Accelerator>& addedAccelerators()
{
    // '+' is Shift+= on many layouts, and '=' is the same key unshifted: both mean faster.
    static const QList<Accelerator> table = {
        {Qt::Key_Plus, Qt::NoModifier, cmd::Faster},
        {Qt::Key_Plus, Qt::ShiftModifier, cmd::Faster},
        {Qt::Key_Equal, Qt::NoModifier, cmd::Faster},
        {Qt::Key_Minus, Qt::NoModifier, cmd::Slower},
        {Qt::Key_3, Qt::ControlModifier, cmd::Zoom3},
        {Qt::Key_4, Qt::ControlModifier, cmd::Zoom4},
        {Qt::Key_Z, int(Qt::ControlModifier | Qt::ShiftModifier), cmd::UndoDrawing},
        {Qt::Key_Backspace, Qt::AltModifier, cmd::Undo},
        {Qt::Key_Y, Qt::ControlModifier, cmd::Redo},
        {Qt::Key_Escape, Qt::NoModifier, cmd::StopRun},
        {Qt::Key_Q, Qt::ControlModifier, cmd::Exit},
        {Qt::Key_R, Qt::ControlModifier, cmd::RestoreStart},
        {Qt::Key_R, int(Qt::ControlModifier | Qt::ShiftModifier), cmd::SetRule},
        {Qt::Key_I, Qt::ControlModifier, cmd::PatternInfo},
        {Qt::Key_A, Qt::ControlModifier, cmd::SelectAll},
        {Qt::Key_A, int(Qt::ControlModifier | Qt::ShiftModifier), cmd::Deselect},
        {Qt::Key_C, int(Qt::ControlModifier | Qt::ShiftModifier), cmd::CopySelection},
        {Qt::Key_X, Qt::ControlModifier, cmd::CutSelection},
        {Qt::Key_V, int(Qt::ControlModifier | Qt::ShiftModifier), cmd::PasteFloating},
        {Qt::Key_Delete, Qt::NoModifier, cmd::ClearInside},
        {Qt::Key_Delete, Qt::ShiftModifier, cmd::ClearOutside},
        {Qt::Key_5, Qt::ControlModifier, cmd::FillRandom},
    };
    return table;
}

// Finds the command for a key press, or 0 when no entry fits, so 0 cannot serve as a command
// number. Modifiers must match exactly: Ctrl+L loads a rule, while Ctrl+Shift+L has no entry and
// gives 0.
int acceleratorCommand(int key, int modifiers)
{
    // Qt flags keys of the numeric pad with an extra modifier that no table entry carries. Without
    // removing it, the pad's Enter, plus and minus would match nothing; with it gone, Ctrl and the
    // pad's 1 also select Zoom1.
    const int mods = modifiers & ~int(Qt::KeypadModifier);
    for (const QList<Accelerator>* table : {&acceleratorTable(), &addedAccelerators()})
        for (const Accelerator& a : *table)
            if (a.key == key && a.modifiers == mods)
                return a.command;
    return 0;
}

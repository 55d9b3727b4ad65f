#include "shell/filecommands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "display/experiment.h"
#include "display/screen.h"
#include "engine/worldmode.h"
#include "interop/pattern.h"
#include "world/foreignpattern.h"
#include "interop/rulestring.h"
#include "platform/messages.h"
#include "platform/question.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "shell/worldview.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

// The box of the live cells of another program's pattern file, or an empty size when the
// file is not one or cannot be read (the load itself then says why).
QSize foreignPatternExtent(const char* path)
{
    std::string why;
    const FileBytes bytes = readRegularFile(path, &why, interop::MAX_PATTERN_FILE);
    if (!bytes)
        return QSize();
    const interop::PatternFormat f = interop::detectFormat(path, bytes->data(), bytes->size());
    if (f == interop::PatternFormat::None)
        return QSize();
    // Only the box is wanted: the smallest window keeps the reader's work small.
    interop::ForeignPattern p;
    std::string error;
    if (!interop::readPattern(f, *bytes, p, error, Geometry::MIN_SIDE, Geometry::MIN_SIDE) || p.box.empty())
        return QSize();
    const int64_t limit = Geometry::MAX_SIDE + 1;
    return QSize(int(std::min(p.box.width(), limit)), int(std::min(p.box.height(), limit)));
}

// A pattern larger than the world may open in a world of its own size, if the user wants
// it so; the next load then gives the world that size.
void offerOwnSize(const char* path)
{
    const QSize box = foreignPatternExtent(path);
    if (box.isEmpty() || (box.width() <= amap.width() && box.height() <= amap.height()))
        return;
    if (box.width() > Geometry::MAX_SIDE || box.height() > Geometry::MAX_SIDE)
        return;  // no world holds it whole: cropped as ever
    char question[512];
    std::snprintf(question, sizeof question,
                  "The pattern is %d x %d cells, larger than the %d x %d world. Open it in a world of its own size?",
                  box.width(), box.height(), amap.width(), amap.height());
    if (askYesNo(question, "Load Pattern"))
        amap.fitnext = True;
}

const FileDialogSpec loadRuleDialog{false, "Rule (*.jc)", "*.jc", "Rule File", nullptr, nullptr, nullptr, true};
// Every format Load Pattern reads first, then each kind, then every file (a pattern of
// another program is also known by its content, whatever its name).
const FileDialogSpec loadPatternDialog{
    false,
    "All pattern files (*.jcp;*.bmp;*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz)",
    "*.jcp;*.bmp;*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz",
    "Pattern File",
    nullptr,
    "Pattern (*.jcp;*.bmp)",
    "*.jcp;*.bmp",
    false,
    "Other programs' patterns (*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz)",
    "*.rle;*.cells;*.lif;*.life;*.mc;*.mcl;*.png;*.gz",
    true};
const FileDialogSpec loadPaletteDialog{false, "Palette (*.jcc)", "*.jcc", "Colour Palette File", nullptr};
const FileDialogSpec loadEvaluatorDialog{false, "User evaluator (*.jco)", "*.jco", "User Evaluator File", nullptr};
const FileDialogSpec loadSoundTrackDialog{false, "Soundtrack (*.mid)", "*.mid", "Soundtrack Files", nullptr};
const FileDialogSpec saveRuleDialog{true, "Rule (*.jc)", "*.jc", "Rule File", "jc"};
const FileDialogSpec saveExperimentDialog{true, "Experiment (*.jc)", "*.jc", "Experiment File", "jc"};
const FileDialogSpec savePatternDialog{true, "Pattern (*.jcp)", "*.jcp", "Pattern File", "jcp"};
const FileDialogSpec saveBitmapDialog{true, "Bitmap (*.bmp)", "*.bmp", "Bitmap File", "bmp"};
const FileDialogSpec saveRleDialog{true, "RLE pattern (*.rle)", "*.rle", "Pattern File", "rle"};
const FileDialogSpec savePngDialog{true, "PNG picture (*.png)", "*.png", "Pattern File", "png"};
const FileDialogSpec saveCellsDialog{true, "Plaintext pattern (*.cells)", "*.cells", "Pattern File", "cells"};
const FileDialogSpec saveMacrocellDialog{true, "Macrocell pattern (*.mc)", "*.mc", "Pattern File", "mc"};
const FileDialogSpec saveLifeDialog{true, "Life 1.06 pattern (*.lif;*.life)", "*.lif;*.life", "Pattern File", "lif"};
const FileDialogSpec saveMcellDialog{true, "MCell pattern (*.mcl)", "*.mcl", "Pattern File", "mcl"};

// Save Pattern's items and the forms they write.
const struct {
    int command;
    const char* form;
} patternSaveCommands[] = {
    {cmd::SavePatternCompressed, "binz"},  {cmd::SavePatternUncompressed, "bin"}, {cmd::SaveAsciiCompressed, "asciiz"},
    {cmd::SaveAsciiUncompressed, "ascii"}, {cmd::SavePatternBitmap, "bmp"},       {cmd::SavePatternRle, "rle"},
    {cmd::SavePatternPng, "png"},          {cmd::SavePatternCells, "cells"},      {cmd::SavePatternMacrocell, "mc"},
    {cmd::SavePatternLife, "life"},        {cmd::SavePatternMcell, "mcl"},
};
const FileDialogSpec savePaletteDialog{true, "Colour palette (*.jcc)", "*.jcc", "Colour Palette File", "jcc"};
const FileDialogSpec saveMovieDialog{true, "Movie (*.avi)", "*.avi", "Movie File", "avi"};
const FileDialogSpec saveLogDialog{true, "Population log (*.jch)", "*.jch", "Population Log File", "jch"};

// Save dialogs refuse a file that may not be written, as they refuse nothing else.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const FileDialogSpec& s) : QFileDialog(parent), spec(s) {}

    // A rule name typed in the name box, taken as it is; empty when a file was chosen.
    QString ruleName;

    void accept() override
    {
        if (spec.ruleNames) {
            const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            const QString typed = edit ? edit->text().trimmed() : QString();
            const QByteArray name = QFile::encodeName(typed);
            const bool named = interop::looksLikeRuleString(name.constData()) ||
                               (typed.contains(u'(') && typed.contains(u')'));
            // A file of that name, wherever the box's text may point, is opened as a file.
            const QStringList chosen = selectedFiles();
            const bool file = QFileInfo::exists(typed) || QFileInfo(directory(), typed).exists() ||
                              (!chosen.isEmpty() && QFileInfo::exists(chosen.first()));
            if (!typed.isEmpty() && named && !file) {
                ruleName = typed;
                // Past the file dialog's own accept, which would insist on a file of that name.
                QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
                return;
            }
        }
        if (spec.save) {
            const QStringList chosen = selectedFiles();
            if (!chosen.isEmpty()) {
                const QFileInfo fi(chosen.first());
                if (fi.exists() && fi.isFile() && !fi.isWritable()) {
                    QMessageBox box(
                        QMessageBox::Warning, windowTitle(),
                        QStringLiteral("%1\nThis file is read-only.\nUse a different file name.").arg(fi.fileName()),
                        QMessageBox::Ok, this);
                    // A file name is never markup.
                    box.setTextFormat(Qt::PlainText);
                    box.exec();
                    return;
                }
            }
        }
        QFileDialog::accept();
    }

private:
    // Only a reference is kept, so the description must outlive the dialog; those above last as
    // long as the program.
    const FileDialogSpec& spec;
};

// The loaders and savers take char paths, so the name is put into the encoding the system uses for
// file names.
QByteArray fileName(const QString& name) { return QFile::encodeName(name); }

}  // namespace

const interop::PatternForm* patternFormOfCommand(int id)
{
    for (const auto& c : patternSaveCommands)
        if (c.command == id)
            return interop::patternFormNamed(c.form);
    return nullptr;
}

const FileDialogSpec* fileDialogSpec(int id)
{
    switch (id) {
    case cmd::LoadRule: return &loadRuleDialog;
    case cmd::LoadPattern: return &loadPatternDialog;
    case cmd::LoadPalette: return &loadPaletteDialog;
    case cmd::LoadEvaluator: return &loadEvaluatorDialog;
    case cmd::LoadSoundTrack: return &loadSoundTrackDialog;
    case cmd::SaveRule: return &saveRuleDialog;
    case cmd::SaveExperiment: return &saveExperimentDialog;
    case cmd::SavePatternCompressed:
    case cmd::SavePatternUncompressed:
    case cmd::SaveAsciiCompressed:
    case cmd::SaveAsciiUncompressed: return &savePatternDialog;
    case cmd::SavePatternBitmap: return &saveBitmapDialog;
    case cmd::SavePatternRle: return &saveRleDialog;
    case cmd::SavePatternPng: return &savePngDialog;
    case cmd::SavePatternCells: return &saveCellsDialog;
    case cmd::SavePatternMacrocell: return &saveMacrocellDialog;
    case cmd::SavePatternLife: return &saveLifeDialog;
    case cmd::SavePatternMcell: return &saveMcellDialog;
    case cmd::SavePaletteAscii:
    case cmd::SavePaletteBinary: return &savePaletteDialog;
    case cmd::Movie: return &saveMovieDialog;
    case cmd::PopulationLog: return &saveLogDialog;
    default: return nullptr;
    }
}

QString askFileName(QWidget* owner, const FileDialogSpec& spec, const QString& initial)
{
    FileDialog dlg(owner, spec);
    dlg.setObjectName(QStringLiteral("fileDialog"));
    // Qt's own dialog everywhere, so that it behaves alike on every desktop.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setWindowTitle(QString::fromUtf8(spec.title));
    dlg.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters{QString::fromUtf8(spec.filter)};
    if (spec.otherFilter)
        filters << QString::fromUtf8(spec.otherFilter);
    if (spec.thirdFilter)
        filters << QString::fromUtf8(spec.thirdFilter);
    if (spec.allFiles)
        filters << QStringLiteral("All files (*)");
    dlg.setNameFilters(filters);
    // The description separates its patterns with ';'; the file list needs them apart.
    auto showPatterns = [&dlg](const char* pattern) {
        if (auto* model = dlg.findChild<QFileSystemModel*>())
            model->setNameFilters(QString::fromUtf8(pattern).split(u';', Qt::SkipEmptyParts));
    };
    showPatterns(spec.pattern);
    if (spec.otherFilter)
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&spec, showPatterns](const QString& f) {
            if (f == QString::fromUtf8(spec.otherFilter))
                showPatterns(spec.otherPattern);
            else if (spec.thirdFilter && f == QString::fromUtf8(spec.thirdFilter))
                showPatterns(spec.thirdPattern);
            else if (f == QStringLiteral("All files (*)"))
                showPatterns("*");
            else
                showPatterns(spec.pattern);
        });
    if (spec.defext)
        dlg.setDefaultSuffix(QString::fromUtf8(spec.defext));
    if (!initial.isEmpty())
        dlg.selectFile(initial);
    // Wide and tall enough for the name, size, type and date columns at the dialog's font;
    // the columns after the name take the width their contents need.
    const QFontMetrics fm(dlg.font());
    dlg.resize(dlg.sizeHint().expandedTo(QSize(fm.averageCharWidth() * 120, fm.height() * 32)));
    if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    if (!dlg.ruleName.isEmpty())
        return dlg.ruleName;
    const QStringList chosen = dlg.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

QString initialName(const char* ruleName, const char* ext)
{
    QString name = QString::fromLocal8Bit(ruleName ? ruleName : "");
    if (!ext)
        return name;
    const int dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return QString();
    return name.left(dot) + QString::fromLatin1(ext);
}

void fileCommand(MainWindow* w, int id)
{
    const FileDialogSpec* spec = fileDialogSpec(id);
    if (!spec)
        return;
    // Movies and logs may be started while the world runs; everything else stops it first.
    if (id == cmd::Movie && ascreen.shooting()) {
        ascreen.makemovie(nullptr);
        return;
    }
    if (id == cmd::PopulationLog && amap.pophfile()) {
        amap.pophist(nullptr);
        return;
    }
    if (id != cmd::Movie && id != cmd::PopulationLog)
        w->halt();

    QString initial;
    switch (id) {
    case cmd::SaveRule:
    case cmd::SaveExperiment: initial = initialName(arule.name(), nullptr); break;
    case cmd::SavePatternCompressed:
    case cmd::SavePatternUncompressed:
    case cmd::SaveAsciiCompressed:
    case cmd::SaveAsciiUncompressed: initial = initialName(arule.name(), ".jcp"); break;
    case cmd::SavePatternBitmap:
    case cmd::SavePatternRle:
    case cmd::SavePatternPng:
    case cmd::SavePatternCells:
    case cmd::SavePatternMacrocell:
    case cmd::SavePatternLife:
    case cmd::SavePatternMcell: {
        // The form's first ending.
        const std::string ends = patternFormOfCommand(id)->extensions;
        initial = initialName(arule.name(), ends.substr(0, ends.find(' ')).c_str());
        break;
    }
    case cmd::SavePaletteAscii:
    case cmd::SavePaletteBinary: initial = initialName(arule.name(), ".jcc"); break;
    case cmd::Movie: initial = initialName(arule.name(), ".avi"); break;
    case cmd::PopulationLog: initial = initialName(arule.name(), ".jch"); break;
    default: break;
    }

    const QString chosen = askFileName(w, *spec, initial);
    if (chosen.isEmpty())
        return;
    fileCommandOn(w, id, chosen);
}

void fileCommandOn(MainWindow* w, int id, const QString& chosen)
{
    const QByteArray file = fileName(chosen);
    const char* f = file.constData();
    // A load that replaces the world asks before unsaved drawing is lost.
    if ((id == cmd::LoadRule || id == cmd::LoadPattern) && !w->mayDiscardDrawing())
        return;
    // The world's drawing counts as saved once a pattern or experiment has been written.
    auto saved = [w](Boolean ok) {
        if (ok)
            w->noteSaved();
    };

    switch (id) {
    case cmd::LoadRule:
        // A rule's requests may lay a pattern or a random fill on the world.
        w->changeWorld("Load Rule", [&] {
            // The requests are applied whatever the load returned: they were reset by it.
            if (!arule.load(f) && !QFileInfo::exists(chosen) && std::strchr(f, '(') && std::strchr(f, ')'))
                showMessagef("'%s' is neither a file nor an algorithmic rule that can be built.", f);
            rulemodes(f);
        });
        w->fileOpened(id, chosen);
        break;
    case cmd::LoadPattern: {
        Boolean loaded = False;
        w->halt();
        offerOwnSize(f);
        const Geometry before = amap.geometry();
        w->changeWorld("Load Pattern", [&] { loaded = amap.load(f, 0); });
        // Not taken by this load (it failed, or was not that kind of file): no later one
        // takes it by surprise.
        amap.fitnext = False;
        if (amap.geometry() != before)
            w->worldResized();
        if (loaded)
            w->fileOpened(id, chosen);
        slapdash();
        w->view()->update();
        break;
    }
    case cmd::LoadPalette:
        if (ascreen.load_pal(f, 0))
            w->fileOpened(id, chosen);
        slapdash();
        w->view()->update();
        break;
    case cmd::LoadEvaluator:
        if (arule.loadcode(f, 0))
            w->fileOpened(id, chosen);
        owncode = arule.hasown();
        slapdash();
        break;
    case cmd::SaveRule: arule.dump(f, False); break;
    case cmd::SaveExperiment: saved(saveExperiment(f)); break;
    case cmd::SavePatternCompressed:
    case cmd::SavePatternUncompressed:
    case cmd::SaveAsciiCompressed:
    case cmd::SaveAsciiUncompressed:
    case cmd::SavePatternBitmap:
    case cmd::SavePatternRle:
    case cmd::SavePatternPng:
    case cmd::SavePatternCells:
    case cmd::SavePatternMacrocell:
    case cmd::SavePatternLife:
    case cmd::SavePatternMcell: saved(savePatternAs(f, *patternFormOfCommand(id))); break;
    case cmd::SavePaletteAscii:
    case cmd::SavePaletteBinary: ascreen.dump_pal(f, 0, id == cmd::SavePaletteBinary ? True : False); break;
    case cmd::Movie: ascreen.makemovie(f); break;
    case cmd::PopulationLog: amap.pophist(f); break;
    default: break;
    }
}

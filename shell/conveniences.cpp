/*
 * Keeps the lists of recent files and rules in the settings, finds and opens the guide, checks
 * rule text, and shows a pattern's comments. Both lists are written through noted, which puts the
 * newest entry first. RuleBox offers the recent rules and sends each edit through ruleProblem,
 * whose empty answer means the text is acceptable and enables OK. showPatternInfo takes the main
 * window's current file and shows what patternComments extracts from it.
 */
#include "shell/conveniences.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <string>

#include "interop/comments.h"
#include "interop/rulestring.h"
#include "platform/readfile.h"
#include "rules/algorithmic.h"
#include "rules/rule.h"
#include "shell/mainwindow.h"
#include "world/globals.h"

namespace {

constexpr int kRecentFiles = 10;
constexpr int kRecentRules = 10;

// An item already in the list moves to the front instead of appearing twice, because it is removed
// before it is prepended. With ten entries kept, a new eleventh drops the oldest, while reusing
// one of the ten drops nothing.
QStringList noted(const char* key, const QString& item, int keep)
{
    QSettings settings;
    QStringList list = settings.value(QLatin1String(key)).toStringList();
    list.removeAll(item);
    list.prepend(item);
    while (list.size() > keep)
        list.removeLast();
    settings.setValue(QLatin1String(key), list);
    return list;
}

}  // namespace

// The order is the preference: the folder relative to the program comes before the system one, and
// within each folder HTML comes before Markdown.
QStringList guideCandidates()
{
    const QString bin = QCoreApplication::applicationDirPath();
    QStringList c;
    // Installed: <prefix>/bin/KINETA and <prefix>/share/doc/kineta/.
    for (const QString& doc : {bin + QStringLiteral("/../share/doc/kineta"), QStringLiteral("/usr/share/doc/kineta")}) {
        c << doc + QStringLiteral("/guide.html") << doc + QStringLiteral("/guide.md");
    }
#ifdef KINETA_SOURCE_DIR
    // A build tree: the guide beside the sources.
    c << QStringLiteral(KINETA_SOURCE_DIR "/docs/guide.md");
#endif
    return c;
}

void openGuide(QWidget* owner)
{
    // The first candidate that exists ends the search, even when no program can be started for it,
    // so the user gets one message at most. The canonical path removes the \"..\" of the first
    // candidate.
    for (const QString& path : guideCandidates()) {
        const QFileInfo fi(path);
        if (fi.isFile()) {
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fi.canonicalFilePath())))
                QMessageBox::warning(
                    owner, QStringLiteral("Contents"),
                    QStringLiteral("No program could be started to show the guide %1.").arg(fi.canonicalFilePath()));
            return;
        }
    }
    QMessageBox::warning(owner, QStringLiteral("Contents"), QStringLiteral("The guide is not installed."));
}

QStringList recentFiles()
{
    QSettings settings;
    QStringList list = settings.value(QStringLiteral("recentFiles")).toStringList();
    // The limit is applied on reading as well, so a longer stored list is still cut to ten.
    while (list.size() > kRecentFiles)
        list.removeLast();
    return list;
}

// Stored as an absolute path, so a file opened by a relative name does not become a second entry
// and can be found from another working directory.
void noteRecentFile(const QString& path) { noted("recentFiles", QFileInfo(path).absoluteFilePath(), kRecentFiles); }

void forgetRecentFiles()
{
    QSettings settings;
    settings.remove(QStringLiteral("recentFiles"));
}

QStringList recentRules()
{
    QSettings settings;
    return settings.value(QStringLiteral("recentRules")).toStringList().mid(0, kRecentRules);
}

void noteRecentRule(const QString& rule) { noted("recentRules", rule, kRecentRules); }

// Returns an empty string for acceptable text and otherwise the reason to show. The checks run in
// a fixed order: existing file, algorithmic name, rule string.
QString ruleProblem(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Type a rule string (B3/S23, 23/3/8, MAP...) or an algorithmic name (n(12232), r(68)).");
    const QByteArray name = QFile::encodeName(t);
    // Any existing file is accepted by name alone, without reading it. This precedes the
    // parenthesis test, so a file name containing parentheses also passes.
    if (QFileInfo(t).isFile())
        return QString();
    // A parenthesis decides the kind: n(12232) goes only to the algorithmic parser, B3/S23 only to
    // the rule string parser, and each gives its own message.
    if (t.contains(u'(') || t.contains(u')')) {
        AlgorithmicName a;
        if (parseAlgorithmicName(name.constData(), a))
            return QString();
        return QStringLiteral(
            "Not an algorithmic name: the families are th(code), t(code), n(number) and r(sparseness).");
    }
    interop::RuleSpec spec;
    std::string error;
    if (interop::parseRuleString(name.toStdString(), spec, error))
        return QString();
    // The fallback text matters: an empty error passed on as it is would read as approval and
    // enable OK.
    return QString::fromStdString(error.empty() ? std::string("not a rule string") : error);
}

RuleBox::RuleBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ruleBox"));
    setWindowTitle(QStringLiteral("Set Rule"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Rule string or algorithmic name:"), this));
    box = new QComboBox(this);
    box->setObjectName(QStringLiteral("rule"));
    box->setEditable(true);
    // Pressing Enter does not add the typed text to the list, which holds only the recent rules.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(recentRules());
    // A rule without a name gives a null pointer, which is replaced by empty text here.
    const QString current = QString::fromLocal8Bit(arule.name() ? arule.name() : "");
    box->setEditText(current);
    box->setMinimumContentsLength(32);
    layout->addWidget(box);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("problem"));
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    layout->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(box, &QComboBox::editTextChanged, this, &RuleBox::check);
    // The initial text was set before the signal was connected, so it has to be checked
    // explicitly. This needs status and ok to exist already.
    check();
}

// Trimmed the same way as in ruleProblem, so the caller receives exactly the text that was
// checked.
QString RuleBox::rule() const { return box->currentText().trimmed(); }

void RuleBox::check()
{
    const QString why = ruleProblem(box->currentText());
    status->setText(why);
    ok->setEnabled(why.isEmpty());
}

// The list is empty both when the file cannot be read and when it has no comments.
QStringList patternComments(const QString& path)
{
    std::string reason;
    const QByteArray name = QFile::encodeName(path);
    // A pattern's comments come before its cells; the first megabyte holds them.
    const FileBytes bytes = readRegularFile(name.constData(), &reason, MAX_READ_FILE);
    QStringList out;
    if (!bytes)
        return out;
    for (const std::string& c : interop::patternComments(bytes->data(), bytes->size()))
        out << QString::fromUtf8(printable(c).c_str());
    return out;
}

void showPatternInfo(MainWindow* w)
{
    const QString path = w->currentFile();
    QString text;
    if (path.isEmpty()) {
        text = QStringLiteral("No pattern or experiment has been opened.");
    } else {
        const QStringList comments = patternComments(path);
        text = QFileInfo(path).fileName() + QStringLiteral("\n\n") +
               (comments.isEmpty() ? QStringLiteral("The file has no comments.") : comments.join(u'\n'));
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Pattern Info"), text, QMessageBox::Ok, w);
    box.setObjectName(QStringLiteral("patternInfo"));
    // Comments come from the file, so they are shown literally rather than interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

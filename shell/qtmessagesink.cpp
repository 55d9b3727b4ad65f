#include "shell/qtmessagesink.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/readfile.h"

bool QtMessageSink::painting = false;

namespace {
// The caption a message box has when none is given.
const QString defaultCaption = QStringLiteral("Error");
// A file full of syntax errors must not become a box taller than the screen.
constexpr int maxShownDiagnostics = 20;
}  // namespace

QtMessageSink::QtMessageSink(QWidget* o) : owner(o), previous(setMessageSink(this)) {}

QtMessageSink::~QtMessageSink() { setMessageSink(previous); }

void QtMessageSink::show(const QString& text, const QString& caption, MessageIcon icon, bool warning)
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) {
        QWidget* active = QApplication::activeWindow();
        parent = active && active->parentWidget() == owner ? active : owner;
    }
    QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    caption.isEmpty() ? defaultCaption : caption, text, QMessageBox::Ok, parent);
    if (warning) {
        // Diagnostics (a cropped pattern, a line the reader skipped) are not failures.
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Warning"));
    }
    box.setObjectName(QStringLiteral("messageBox"));
    // Messages quote file names and library text: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtMessageSink::message(const char* text, const char* caption, MessageIcon icon)
{
    const QString t = QString::fromLocal8Bit(text);
    const QString c = caption ? QString::fromLocal8Bit(caption) : QString();
    if (painting) {
        // A modal loop inside a paint would paint again underneath it.
        QMetaObject::invokeMethod(
            this, [this, t, c, icon] { show(t, c, icon); }, Qt::QueuedConnection);
        return;
    }
    show(t, c, icon);
}

void QtMessageSink::diagnostic(const char* text)
{
    const size_t n = std::strlen(text);
    if (n && text[n - 1] == '\n')  // the line's own end; the stream gets one below
        return diagnostic(std::string(text, n - 1).c_str());
    std::fprintf(stderr, "%s\n", printable(text).c_str());
    if (pendingDiagnostics.isEmpty())
        QMetaObject::invokeMethod(this, &QtMessageSink::flushDiagnostics, Qt::QueuedConnection);
    pendingDiagnostics.append(QString::fromLocal8Bit(text));
}

void QtMessageSink::flushDiagnostics()
{
    QStringList lines = pendingDiagnostics;
    pendingDiagnostics.clear();
    if (lines.isEmpty())
        return;
    if (lines.size() > maxShownDiagnostics) {
        const qsizetype more = lines.size() - maxShownDiagnostics;
        lines = lines.mid(0, maxShownDiagnostics);
        lines.append(QStringLiteral("(%1 more)").arg(more));
    }
    show(lines.join(u'\n'), QString(), MessageIcon::Error, true);
}

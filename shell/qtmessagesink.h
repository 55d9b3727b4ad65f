// Messages of the core shown as Qt message boxes, owned by the main window (or by the
// modal dialog in front of it). The pattern reader's standard-error lines go to standard
// error and are also shown to the user, gathered into one box per command. A message that
// arrives while the world is being painted waits until the paint is over.
#pragma once

#include <QObject>
#include <QStringList>

#include "platform/messages.h"

class QWidget;

class QtMessageSink : public QObject, public MessageSink {
    Q_OBJECT
public:
    explicit QtMessageSink(QWidget* owner);
    ~QtMessageSink() override;

    void message(const char* text, const char* caption, MessageIcon icon) override;
    void diagnostic(const char* text) override;

    // Set while the world view paints: message boxes are deferred until it is done.
    static bool painting;

private:
    void show(const QString& text, const QString& caption, MessageIcon icon, bool warning = false);
    void flushDiagnostics();

    QWidget* owner;
    MessageSink* previous;
    QStringList pendingDiagnostics;
};

#include "shell/qtquestionsink.h"

#include <QApplication>
#include <QMessageBox>

#include "shell/mainwindow.h"

QtQuestionSink::QtQuestionSink() : previous(setQuestionSink(this)) {}

QtQuestionSink::~QtQuestionSink() { setQuestionSink(previous); }

bool QtQuestionSink::askYesNo(const char* text, const char* caption, const char* detail)
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = mainWindow();
    QMessageBox box(QMessageBox::Question,
                    caption && *caption ? QString::fromLocal8Bit(caption) : QStringLiteral("Question"),
                    QString::fromLocal8Bit(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // A file name is never markup: what the question says stays what it says.
    box.setTextFormat(Qt::PlainText);
    if (detail && *detail)
        box.setDetailedText(QString::fromLocal8Bit(detail));
    // Saying no is the safe answer: it is what Enter gives.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

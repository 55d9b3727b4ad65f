#include "shell/qtquestionsink.h"

#include <QApplication>
#include <QMessageBox>

#include "shell/mainwindow.h"

QtQuestionSink::QtQuestionSink() : previous(setQuestionSink(this)) {}

QtQuestionSink::~QtQuestionSink() { setQuestionSink(previous); }

bool QtQuestionSink::askYesNo(const char* text, const char* caption)
{
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = mainWindow();
    QMessageBox box(QMessageBox::Question, caption && *caption ? QString::fromLocal8Bit(caption) : QStringLiteral("Question"),
                    QString::fromLocal8Bit(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // Saying no is the safe answer: it is what Enter gives.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The Qt half of spinquad's message: loaded by the plug-in only inside a Qt program.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QWidget>

#include "spinquad_message.h"

extern "C" __attribute__((visibility("default"))) int spinquadQtMessage(void* parent, const char* text,
                                                                        const char* caption)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return 0;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok,
                    static_cast<QWidget*>(parent));
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
}

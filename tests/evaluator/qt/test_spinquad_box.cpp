// spinquad inside a Qt program: its one message is a real message box owned by the parent
// window the program passes, with the caption, one OK button and no icon.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "lowmemory.h"
#include "plugins/kineta_evaluator.h"

TEST(SpinquadInQt, ContextThatCannotBeObtainedIsReportedInABox)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "test_spinquad_box";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QWidget mainWindow;

    void* lib = dlopen(SPINQUAD_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto* init = reinterpret_cast<kinetaEvalInitFn*>(dlsym(lib, "EVALINIT"));
    ASSERT_NE(init, nullptr);

    struct Seen {
        bool shown = false;
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::Critical;
        QMessageBox::StandardButtons buttons;
        QWidget* owner = nullptr;
    } seen;
    QTimer look;
    int tries = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = {true, box->text(), box->windowTitle(), box->icon(), box->standardButtons(), box->parentWidget()};
            box->done(QMessageBox::Ok);
        } else if (++tries > 500) {
            look.stop();  // no box after all: let the test report it
        }
    });
    look.start(10);

    uint32_t context = 1;
    {
        LowMemoryTaken taken;
        context = init(&mainWindow, 322, 202, 65536);
    }
    look.stop();
    EXPECT_EQ(context, 0u);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "Can't allocate context buffer!");
    EXPECT_EQ(seen.caption, "Spinquad Initialisation");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.owner, &mainWindow);
    dlclose(lib);
}

// What every shell test class shares: a fresh main window on a known program state, a
// recorder for the messages the program shows, and a way to answer the next modal dialog.
#pragma once

#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/messages.h"
#include "shell/mainwindow.h"

// A registry of the test classes so that one program runs any of them by name.
using TestFactory = QObject* (*)();
void registerTest(const char* name, TestFactory make);
#define KINETA_REGISTER_TEST(Class)                                                                       \
    namespace {                                                                                           \
    const bool registered_##Class = (registerTest(#Class, []() -> QObject* { return new Class; }), true); \
    }

class ShellFixture {
public:
    // Program state back to its start values, then a new window, shown.
    void open();
    void close();

    MainWindow* w = nullptr;
    std::unique_ptr<RecordingMessageSink> messages;
};

// The current plane's visible cells, 320 x 200 plane bytes, row by row.
std::vector<uint8_t> worldCells();
void setWorldCells(const std::vector<uint8_t>& cells);
// One visible cell's plane byte (x 0..319, y 0..199).
uint8_t& cellAt(int x, int y);

// Every visible cell in one state.
void fill(uint8_t state);
class WorldView;
// Mouse events as a real pointer sends them: a move carries the buttons held down.
void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier);
// The centre of a cell in the view's logical pixels.
QPoint cellCentre(WorldView* v, int x, int y);
// Press at from, one move to to, release there.
void stroke(WorldView* v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Calls answer with the next modal widget as soon as it is shown (within timeoutMs).
void answerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 5000);

// How a file dialog was set up when the test answered it.
struct SeenDialog {
    QString title;
    QStringList filters;
    QString suffix;
    QString initialName;
    bool save = false;
};
// Answers the next file dialog with path (cancels it when path is empty); seen must
// outlive the dialog.
void answerFileDialog(SeenDialog& seen, const QString& path);

// The seed of the start-up world every test begins from (KINETA_SHELL_SEED overrides it).
uint32_t shellSeed();

// The addresses the program asked the desktop to open (the tests' stand-in browser).
QStringList& openedUrls();

// A temporary directory's path for this test program's files.
QString scratchDir();

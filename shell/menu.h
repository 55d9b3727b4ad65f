// Menu 101 and accelerator table 101 of the main window. buildMenu fills a menu bar with
// the items and returns them by command number; each action's object name is "cmd<N>".
// The accelerators are kept apart from the actions (no QAction shortcuts) so the window can
// bring the menu up to date before it lets a key issue a command, as a menu opening does.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>

class QAction;
class QMenu;
class QMenuBar;

struct MenuItems {
    QHash<int, QAction*> byCommand;
    QList<QMenu*> menus;  // every menu and sub-menu, top level first
};

MenuItems buildMenu(QMenuBar* bar);

struct Accelerator {
    int key;        // Qt::Key
    int modifiers;  // Qt::KeyboardModifiers, matched exactly (keypad flag ignored)
    int command;
};

// Accelerator table 101.
const QList<Accelerator>& acceleratorTable();
// The keys of the commands added after the table's; none collides with it.
const QList<Accelerator>& addedAccelerators();
// The command a key press stands for (either table), or 0.
int acceleratorCommand(int key, int modifiers);

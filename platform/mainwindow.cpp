/*
 * Holds the shared main window handle, null until something sets it.
 */
#include "platform/mainwindow.h"

void* hWndMain = nullptr;

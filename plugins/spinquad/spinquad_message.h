// The plug-in's one message: a real message box (OK button, no icon) owned by the parent
// window when the plug-in runs inside a Qt application, a line on standard error otherwise.
// The plug-in itself never links Qt: the box comes from a small companion library next to
// spinquad.jco, loaded only when the process already has Qt Widgets.
#pragma once

void spinquadMessage(void* parent, const char* text, const char* caption);

// The companion's entry point: returns 1 when it showed the box, 0 when there is no
// QApplication to show it with.
extern "C" typedef int spinquadQtMessageFn(void* parent, const char* text, const char* caption);

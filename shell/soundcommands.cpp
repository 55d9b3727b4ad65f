#include "shell/soundcommands.h"

#include "platform/messages.h"

// No MIDI output is used by this build yet: the soundtrack items stay grayed and the run
// starts without sound.

void soundStartup() {}
void soundShutdown() {}
bool soundStart() { return true; }
void soundHalt() {}
bool soundCanLoad() { return false; }
bool soundCanClose() { return false; }
bool soundMayClose() { return true; }

void loadSoundTrack(MainWindow*) { showMessage("Soundtracks are not available in this build yet."); }

void closeSoundTrack() {}

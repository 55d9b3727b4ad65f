// The desktop program's side of the soundtrack: the MIDI test at start-up, Load and Close
// Sound Track, starting the player with the run, asking it to stop when the run halts and
// holding a close request until it has stopped.
#pragma once

class MainWindow;

void soundStartup();
void soundShutdown();
// Start: begins or resumes playing a loaded soundtrack; false when it cannot be played.
bool soundStart();
// halt(): asks a playing soundtrack to stop.
void soundHalt();
// Menu graying of Load Sound Track and Close Sound Track.
bool soundCanLoad();
bool soundCanClose();
// Close request: false while the soundtrack still plays (the window closes once it stops).
bool soundMayClose();
void loadSoundTrack(MainWindow* w);
void closeSoundTrack();

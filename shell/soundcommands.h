// The desktop program's side of the soundtrack: the MIDI test at start-up, Load and Close
// Sound Track, starting the player with the run, asking it to stop when the run halts,
// the end-of-play notice, and holding a close request until the player has stopped.
#pragma once

class MainWindow;

// Window creation and destruction. The player's notices arrive as events for w.
void soundStartup(MainWindow* w);
void soundShutdown();
// Start: begins or resumes playing a loaded soundtrack; false when it cannot be played.
bool soundStart();
// halt(): asks a playing soundtrack to stop.
void soundHalt();
// Menu graying of Load Sound Track and Close Sound Track.
bool soundCanLoad();
bool soundCanClose();
// A close request: false while the soundtrack still plays (the window closes once the
// player's notice has arrived).
bool soundMayClose();
// The notice event of the player: true when a close request was waiting for it.
bool soundNotice(int msg);
void loadSoundTrack(MainWindow* w);
// Load Sound Track with the file already chosen.
void loadSoundTrackFile(const class QString& path);
void closeSoundTrack();

// The event type the player's notices arrive as; its message number is noticeMessage.
int noticeEventType();
int noticeMessage(const class QEvent* e);

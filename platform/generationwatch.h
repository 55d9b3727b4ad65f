// Who hears of the generations from outside the world: the desktop program's dashboard shows
// the counter after every change while it is open, and the soundtrack chooses its next track
// after every generation made while it plays. Each installs its watcher for the event it
// follows and takes it away when done; by default nobody watches. Main thread only.
#pragma once

class GenerationWatcher {
public:
    virtual ~GenerationWatcher() = default;
    virtual void generationChanged() = 0;
};

enum class GenerationEvent {
    CounterChanged,  // the counter took a new value (a step, a reset, a file's count)
    GenerationMade,  // turn() made a generation
};

// Installs w for the event (null: nobody) and returns the watcher it replaces.
GenerationWatcher* setGenerationWatcher(GenerationEvent e, GenerationWatcher* w);
// The watcher installed for the event, or null.
GenerationWatcher* generationWatcher(GenerationEvent e);
// Tells the installed watcher, if any.
void notifyGeneration(GenerationEvent e);

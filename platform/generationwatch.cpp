/*
 * Keeps one watcher pointer per event, not owned, in a two-slot table that installing, looking up
 * and notifying all reach through the same function, so their indexes cannot disagree.
 */
#include "platform/generationwatch.h"

namespace {

GenerationWatcher* watchers[2] = {nullptr, nullptr};

GenerationWatcher*& slot(GenerationEvent e) { return watchers[e == GenerationEvent::CounterChanged ? 0 : 1]; }

}  // namespace

GenerationWatcher* setGenerationWatcher(GenerationEvent e, GenerationWatcher* w)
{
    GenerationWatcher* previous = slot(e);
    slot(e) = w;
    return previous;
}

GenerationWatcher* generationWatcher(GenerationEvent e) { return slot(e); }

void notifyGeneration(GenerationEvent e)
{
    if (GenerationWatcher* w = slot(e))
        w->generationChanged();
}

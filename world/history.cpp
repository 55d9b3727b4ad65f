/*
 * Keeps the undo and redo steps of the global world in two deques, the newest step at the back of
 * each. Recording first settles a tentative step and drops steps of another world size, then push
 * adds the new step and trims to the limit. Undo and redo share takeBack, which moves one step
 * between the deques and leaves in it what the way back needs. held is the sum of size() over both
 * deques, so code that adds or removes a step must adjust it too.
 */
#include "world/history.h"

#include <cstring>
#include <utility>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "platform/generationwatch.h"
#include "world/globals.h"
#include "world/map.h"

void WorldHistory::setLimit(size_t bytes)
{
    // A lower limit takes effect at once, and 0 empties both deques, as a step counts at least
    // sizeof(Step).
    maxBytes = bytes;
    trim();
}

WorldHistory::Step WorldHistory::snapshot(Kind kind, const std::string& what)
{
    const Geometry& g = amap.geometry();
    Step s{kind, what, {}, g, 0, 0, {}};
    // The visible block: the border around it is made again from it before every use.
    const uint8_t* from = amap.oldv() + g.visibleStart();
    s.cells.assign(from, from + g.visibleLen());
    s.generation = generation;
    return s;
}

// A snapshot of the default world holds 64400 bytes of cells, so the default limit of 256 MB has
// room for roughly four thousand.
bool WorldHistory::snapshotFits() const { return sizeof(Step) + amap.geometry().visibleLen() <= maxBytes; }

void WorldHistory::restore(const Step& s)
{
    // The copy is valid only while step and world share one geometry; takeBack runs dropOtherSizes
    // before it gets here.
    std::memcpy(amap.oldv() + s.geo.visibleStart(), s.cells.data(), s.cells.size());
    generation = decltype(generation)(s.generation);
    notifyGeneration(GenerationEvent::CounterChanged);
}

void WorldHistory::record(const char* what, Kind kind)
{
    settle();
    for (const Step& s : redoSteps)
        held -= s.size();
    redoSteps.clear();
    dropOtherSizes();
    if (maxBytes == 0)
        return;
    if (!snapshotFits()) {
        // The change cannot be taken back, so neither can anything before it.
        clear();
        return;
    }
    push(snapshot(kind, what ? what : ""));
}

void WorldHistory::recordTentative(const char* what)
{
    settle();
    dropOtherSizes();
    if (maxBytes == 0 || !snapshotFits())
        return;
    // The flag speaks of the step at the back of undoSteps. Redo steps are not cleared here, since
    // the change may still not happen.
    tentative = true;
    push(snapshot(Kind::Change, what ? what : ""));
}

void WorldHistory::settle()
{
    if (!std::exchange(tentative, false) || undoSteps.empty())
        return;
    const Step& s = undoSteps.back();
    // Geometry is tested first: with another layout the offset and length of the comparison would
    // not fit the present plane.
    if (s.geo == amap.geometry() && s.generation == int64_t(generation) &&
        std::memcmp(s.cells.data(), amap.oldv() + s.geo.visibleStart(), s.cells.size()) == 0) {
        held -= s.size();
        undoSteps.pop_back();
        return;
    }
    for (const Step& r : redoSteps)
        held -= r.size();
    redoSteps.clear();
}

void WorldHistory::recordStroke(std::vector<CellChange> changes, uint8_t drawn)
{
    if (changes.empty())
        return;
    settle();
    for (const Step& s : redoSteps)
        held -= s.size();
    redoSteps.clear();
    dropOtherSizes();
    if (maxBytes == 0)
        return;
    Step s{Kind::Stroke, "Drawing", {}, amap.geometry(), 0, 0, {}};
    s.drawn = drawn;
    s.changes = std::move(changes);
    // size() counts capacity, so spare room would use up the limit.
    s.changes.shrink_to_fit();
    push(std::move(s));
}

void WorldHistory::push(Step s)
{
    held += s.size();
    undoSteps.push_back(std::move(s));
    trim();
}

void WorldHistory::trim()
{
    // What can be redone goes first (it is the furthest from the world shown), then the
    // oldest steps.
    while (held > maxBytes && !redoSteps.empty()) {
        held -= redoSteps.front().size();
        redoSteps.pop_front();
    }
    while (held > maxBytes && !undoSteps.empty()) {
        held -= undoSteps.front().size();
        undoSteps.pop_front();
    }
}

std::string WorldHistory::undoName() const { return undoSteps.empty() ? std::string() : undoSteps.back().what; }

std::string WorldHistory::redoName() const { return redoSteps.empty() ? std::string() : redoSteps.back().what; }

bool WorldHistory::undo() { return takeBack(undoSteps, redoSteps, true); }

bool WorldHistory::redo() { return takeBack(redoSteps, undoSteps, false); }

// Undo and redo are one move: the newest step of from is applied (a stroke's cells put back or
// drawn again, a whole-world step swapped with the world as it is) and goes onto to.
bool WorldHistory::takeBack(std::deque<Step>& from, std::deque<Step>& to, bool undoing)
{
    settle();
    dropOtherSizes();
    if (from.empty())
        return false;
    Step s = std::move(from.back());
    from.pop_back();
    held -= s.size();
    uint8_t* plane = amap.oldv();
    if (s.kind == Kind::Stroke) {
        for (const CellChange& c : s.changes) {
            // If a stroke drew 5 over 2, undo turns a cell that still holds 5 back into 2, but
            // leaves one that has since become 9.
            const uint8_t now = undoing ? s.drawn : c.before, then = undoing ? c.before : s.drawn;
            if (plane[c.offset] == now)
                plane[c.offset] = then;
        }
    } else {
        // The present world must be captured before restore overwrites it; this snapshot is what
        // the opposite move will apply.
        Step other = snapshot(s.kind, s.what);
        restore(s);
        s = std::move(other);
    }
    held += s.size();
    to.push_back(std::move(s));
    trim();
    return true;
}

void WorldHistory::dropOtherSizes()
{
    const Geometry& g = amap.geometry();
    // Recording drops steps of other sizes before it pushes, so the newest step speaks for its
    // whole deque.
    if ((!undoSteps.empty() && undoSteps.back().geo != g) || (!redoSteps.empty() && redoSteps.back().geo != g))
        clear();
}

void WorldHistory::clear()
{
    tentative = false;
    undoSteps.clear();
    redoSteps.clear();
    held = 0;
}

// The world's undo and redo. Every change to the world is one step: a stroke keeps the
// cells it changed (what they held, what it drew); any other change (a load, a paste, a
// random fill, a plane operation, a run) keeps the whole world and its generation count as
// they were before it. Undo puts the world back and keeps what it replaced for Redo; a new
// change forgets what could be redone. The steps together stay within a memory limit: the
// oldest are forgotten first. A world too large for a snapshot within the limit keeps no
// steps, and steps made at another world size are dropped when the world is resized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/geometry.h"

class WorldHistory {
public:
    static constexpr size_t kDefaultLimit = size_t(256) << 20;

    enum class Kind { Stroke, Change, Run };

    struct CellChange {
        uint32_t offset;  // plane byte offset
        uint8_t before;
    };

    // Bytes the steps may hold together; 0 keeps no history at all.
    void setLimit(size_t bytes);
    size_t limit() const { return maxBytes; }

    // Before a change of the world: remembers the world as it is now. what names the
    // change in the menu ("Load Pattern").
    void record(const char* what, Kind kind = Kind::Change);
    // The same for a change that may not happen (a dialog the user may cancel, a paste of
    // nothing): settle() afterwards keeps the step only if the world or its count changed,
    // and only then forgets what could be redone.
    void recordTentative(const char* what);
    void settle();
    // A stroke that has been drawn: the cells it changed and the plane byte it drew.
    void recordStroke(std::vector<CellChange> changes, uint8_t drawn);

    bool canUndo() const { return !undoSteps.empty(); }
    bool canRedo() const { return !redoSteps.empty(); }
    // The name of the step Undo or Redo would take back or do again ("" when none).
    std::string undoName() const;
    std::string redoName() const;
    // The last step is a stroke (what Undo Drawing takes back).
    bool lastIsStroke() const { return canUndo() && undoSteps.back().kind == Kind::Stroke; }

    // False when there is nothing to undo or redo. A stroke's undo gives back the old
    // value of each cell that still holds what it drew; its redo draws again each cell
    // that still holds its old value (cells the world has changed since are left alone).
    bool undo();
    bool redo();

    size_t steps() const { return undoSteps.size() + redoSteps.size(); }
    size_t bytes() const { return held; }
    void clear();

private:
    struct Step {
        Kind kind;
        std::string what;
        // Whole-world steps: the world on the other side of the step, and its size.
        std::vector<uint8_t> cells;
        Geometry geo;
        int64_t generation = 0;
        // Strokes.
        uint8_t drawn = 0;
        std::vector<CellChange> changes;

        size_t size() const
        {
            return sizeof(Step) + what.capacity() + cells.capacity() + changes.capacity() * sizeof(CellChange);
        }
    };

    static Step snapshot(Kind kind, const std::string& what);
    // Whether a snapshot of the world as it is now fits within the limit.
    bool snapshotFits() const;
    static void restore(const Step& s);
    void push(Step s);
    void trim();
    // The steps belong to a world of another size (the world was resized): forgets them all.
    void dropOtherSizes();
    bool takeBack(std::deque<Step>& from, std::deque<Step>& to, bool undoing);

    bool tentative = false;
    size_t maxBytes = kDefaultLimit;
    size_t held = 0;
    std::deque<Step> undoSteps;
    std::deque<Step> redoSteps;
};

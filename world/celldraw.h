// Drawing cells by hand: strokes of single cells and straight lines on the current plane of
// amap, each handed to the world's history as one undo step (the cells it changed and what
// they held) when it ends. The drawing state is a state value (0..255), written as its
// plane byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "world/history.h"

class CellDrawing {
public:
    uint8_t state() const { return drawState; }
    void setState(uint8_t s) { drawState = s; }

    // A stroke begins with one cell; cells outside the visible world are ignored.
    void begin(int x, int y, uint8_t state);
    // Continues the stroke with every cell of the straight line from its last point to
    // (x, y), so that a fast drag leaves no gap.
    void lineTo(int x, int y);
    // Closes the stroke and hands it to the history; a stroke that changed nothing leaves
    // no undo step.
    // True when it changed cells.
    bool end();
    bool drawing() const { return inStroke; }
    // Where finished strokes go (none: they are not remembered).
    void setHistory(WorldHistory* h) { history = h; }

    // The state value of visible cell (x, y), or -1 outside the world.
    static int stateAt(int x, int y);

private:
    using Change = WorldHistory::CellChange;
    struct Stroke {
        uint8_t byte;  // what the stroke drew
        std::vector<Change> changes;
    };

    void put(int x, int y);

    uint8_t drawState = 1;
    bool inStroke = false;
    int lastX = 0, lastY = 0;
    Stroke current;
    std::unordered_set<uint32_t> touched;  // plane bytes already recorded in current
    WorldHistory* history = nullptr;
};

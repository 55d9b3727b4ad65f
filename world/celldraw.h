// Drawing cells by hand: strokes of single cells and straight lines on the current plane of
// amap, each remembered as one undo step (the cells it changed and what they held). The
// drawing state is a state value (0..255), written as its plane byte. At most kUndoSteps
// strokes are kept; older ones are forgotten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CellDrawing {
public:
    static constexpr size_t kUndoSteps = 100;

    uint8_t state() const { return drawState; }
    void setState(uint8_t s) { drawState = s; }

    // A stroke begins with one cell; cells outside the visible world are ignored.
    void begin(int x, int y, uint8_t state);
    // Continues the stroke with every cell of the straight line from its last point to
    // (x, y), so that a fast drag leaves no gap.
    void lineTo(int x, int y);
    // Closes the stroke; a stroke that changed nothing leaves no undo step.
    void end();
    bool drawing() const { return inStroke; }

    // Takes back the last stroke: each cell it changed that still holds what the stroke
    // drew gets its old value back (cells the world has changed since are left alone).
    // False when there is nothing to undo.
    bool undo();
    size_t undoSteps() const { return strokes.size(); }
    void forget() { strokes.clear(); }

    // The state value of visible cell (x, y), or -1 outside the world.
    static int stateAt(int x, int y);

private:
    struct Change {
        uint32_t offset;
        uint8_t before;
    };
    struct Stroke {
        uint8_t byte;  // what the stroke drew
        std::vector<Change> changes;
    };

    void put(int x, int y);

    uint8_t drawState = 1;
    bool inStroke = false;
    int lastX = 0, lastY = 0;
    Stroke current;
    std::vector<uint8_t> touched;  // one flag per plane byte: already recorded in current
    std::deque<Stroke> strokes;
};

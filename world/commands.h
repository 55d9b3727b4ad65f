// The command numbers: every user action on the main window (menu item, accelerator, right
// mouse button, dashboard button) arrives as one of these numbers, and the World menu's
// numbers are also what worldCommand takes from the batch tool and Python. One set for every
// front end; a number, once given, keeps its meaning.
#pragma once

namespace cmd {
enum : int {
    LoadRule = 3500,
    LoadPattern = 102,
    LoadPalette = 103,
    SavePatternCompressed = 128,    // binary, compressed
    SavePatternUncompressed = 129,  // binary
    SaveAsciiCompressed = 130,
    SaveAsciiUncompressed = 131,
    SavePatternBitmap = 132,
    SavePaletteAscii = 133,
    SavePaletteBinary = 134,
    SaveRule = 104,
    SaveExperiment = 107,
    Start = 108,
    Exit = 109,
    CopyScreen = 110,
    Geek1 = 111,
    About = 112,
    Step = 113,
    AlgorithmicRule = 114,
    LoadEvaluator = 115,
    Paste = 118,
    Geek2 = 119,
    Bitplanes = 121,
    Texture = 122,
    LoadSoundTrack = 123,
    CopyMap = 125,
    ShowHistogram = 126,
    World1D2 = 137,  // one-dimensional, 2 neighbours of 4 bits
    World1D4 = 138,  // one-dimensional, 4 neighbours of 2 bits
    World1D8 = 139,  // one-dimensional, 8 neighbours of 1 bit
    World2D8 = 140,
    WorldSum8 = 141,
    WorldSum4 = 142,
    Wrap = 143,
    WorldEvaluator = 144,
    HelpContents = 149,
    HelpSearch = 150,
    Zoom1 = 151,
    Zoom2 = 152,
    Dashboard = 153,
    EvaluatorSettings = 154,
    Movie = 155,
    PopulationLog = 156,
    DumpPopulation = 157,
    PopulationLogOptions = 158,
    CloseSoundTrack = 159,
    RandomMap = 146,
    RandomRule = 147,
    SwapPlanes = 148,

    // Added to the menu after the items above, at the ends of their menus.
    SpeedFull = 160,     // one generation, then one paint
    SpeedMaximum = 161,  // as fast as the engine goes, painted at the screen's refresh rate
    Speed1000 = 162,     // generations per second
    Speed300 = 163,
    Speed100 = 164,
    Speed30 = 165,
    Speed10 = 166,
    Speed3 = 167,
    Speed1 = 168,
    Faster = 169,
    Slower = 170,
    Zoom3 = 171,
    Zoom4 = 172,
    DrawingState = 173,
    UndoDrawing = 174,
    SavePatternRle = 175,  // other programs' formats, at the end of Save Pattern
    SavePatternPng = 176,
    Undo = 177,  // any change of the world
    Redo = 178,
    RestoreStart = 179,  // the world as the run last started from generation 0
    SetRule = 180,
    PatternInfo = 181,
    StopRun = 182,    // Escape: stops a run, never starts one
    StepSize = 183,   // a typed step size
    StepSize1 = 190,  // step sizes 2^0 .. 2^10, 190 .. 200
    StepSize1024 = 200,
    ClearRecentFiles = 201,
    RecentFile0 = 210,  // File > Recent Files, the newest first, 210 .. 219
    RecentFile9 = 219,
    SelectAll = 220,  // the selection: a rectangle of cells
    Deselect = 221,
    CopySelection = 222,
    CutSelection = 223,
    ClearInside = 224,
    ClearOutside = 225,
    FillRandom = 226,
    RotateClockwise = 227,
    RotateAnticlockwise = 228,
    FlipLeftRight = 229,
    FlipTopBottom = 230,
    PasteFloating = 231,     // a paste that follows the mouse until clicked
    SelectMode = 232,        // the left button selects instead of drawing
    SavePatternCells = 233,  // more of other programs' formats, after PNG in Save Pattern
    SavePatternMacrocell = 234,
    SavePatternLife = 235,
    SavePatternMcell = 236,
};
}

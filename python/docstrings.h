// The docstrings of the compiled module, kept apart so that module.cpp reads as code.
// help(kineta.Workbench) shows them; keep the first line of each a sentence of its own.
#pragma once

namespace doc {

// In the raw literals the text starts right after the opening parenthesis, so the summary is
// really the first line, and the newline before the closing parenthesis belongs to the text. The
// pointers are inline variables, so several sources can include this header and share one
// definition.
inline const char* Workbench = R"(The workbench: the one world of this process, its rule, palette and files.

kineta.Workbench() returns the same object every time; with seed=N it also seeds the world
as kineta-cli --seed N does, so a script gives the same world as the same kineta-cli line.
)";

inline const char* seed = R"(Seed the random sources with seed and fill plane 0 at random again.

The same as kineta-cli --seed: the textures are laid again and the generation count is 0.
)";

// Three entries set the generation count to 0, to different depths: reset promises nothing else,
// seed also lays the textures and fills plane 0, and restart goes back to the starting rule,
// palette and size as well.
inline const char* restart = R"(Start again from the world the program starts with.

The identity rule, the default palette, the wrapped two-dimensional world without textures,
plane 0 random and the generation count 0; the population log and a movie are closed and the
bit-plane buffer cleared. A world of another size goes back to 320 x 200 (threads stay as set).
With seed, seeded as kineta-cli --seed seed is.
)";

// A file wins over a name: if a file called n(3323) exists, it is loaded instead of the
// algorithmic rule being built. When editing, keep the single quotes after names that end in a
// parenthesis: a double quote there would end the raw literal early.
inline const char* load_rule = R"(Load a rule file (.jc), or build an algorithmic rule from its name.

source is a path; an algorithmic name such as 'n(3323)' (Life), 't(976)' or 'r(75)' that
names no file; or a rule string such as 'B3/S23', 'B2-a/S12', 'MAP...' or '23/3/8'. A rule file's
requests are applied: world type, wrap, textures, pattern, palette and evaluator. A rule that
names a native evaluator library loads it only with allow_native=True; otherwise the rest of
the rule is loaded and kineta.Error says why the library was refused. Own-code modules run in
the sandboxed emulator and need no permission.
)";

// The permission rules are spelled out under load_rule alone, so a change to allow_native needs
// its wording changed there and not here.
inline const char* load_experiment = R"(Load an experiment: a rule file that carries its pattern and palette.

The same as load_rule(path); see there for allow_native.
)";

inline const char* random_rule = "Make a new random rule (the generation count goes back to 0).";
inline const char* save_rule = "Save the rule as a rule file at path.";
inline const char* save_experiment =
    "Save the rule, the world as a pattern and the palette together as one experiment file.";
// No allow_native here, unlike load_rule: there a rule file names the library, here the caller
// does. Loading alone does not change which world type computes the generations.
inline const char* load_evaluator = R"(Load a user evaluator (.jco): a plug-in library or an own-code module.

The file is chosen by you, so a native library is loaded without a question, as kineta-cli
--evaluator does. Choose world_type = 'user' to let it compute the generations.
)";
inline const char* rule_name = R"(The current rule's name as the dashboard shows it.

A rule file's name without its folder and extension ('life' for library/life.jc), an
algorithmic rule's name ('n(3323)'), a rule string's canonical form ('B36/S23'), 'Identity'.
)";
// Can be None while rule_name still has text: a rule built from 'n(3323)' has a name but no file
// until it is saved.
inline const char* rule_file = "The path of the rule file the current rule was loaded from or saved to; None if none.";

// Content is tested before the name, so a PNG picture called x.rle is read as PNG. For a 500 x 300
// pattern in the 320 x 200 world, fit=True makes the world 500 x 300; without it the pattern is
// cropped.
inline const char* load_pattern = R"(Load a pattern into the world, in any form the program reads.

The program's own .jcp forms and .bmp bitmaps, and other programs' RLE, plaintext (.cells),
Life 1.05/1.06, macrocell (.mc) and PNG patterns, told apart by content and then by name. A
pattern that names its rule loads that rule too when it can be built. On failure the world
is left as it was.

With fit=True the world first takes the pattern's own size, as kineta-cli --size fit does: a
pattern larger than the world loads whole instead of cropped. The program's fixed-size .jcp
forms hold a 320 x 200 world only.
)";

// The name matters only when format is left out. No extension selects 'bin', 'asciiz' or 'ascii',
// since an unlisted one such as .jcp gives 'binz'; those three must be asked for by format.
inline const char* save_pattern = R"(Save the world as a pattern file.

format is 'binz' (compressed binary), 'bin', 'asciiz', 'ascii', 'bmp', or one of other
programs' forms: 'rle', 'png', 'cells' (plaintext), 'mc' (macrocell), 'life' (Life 1.06),
'mcl' (MCell); .cells and Life 1.06 hold two states only. Without format the name chooses:
.bmp, .rle, .png, .cells, .mc, .lif, .life or .mcl, and anything else 'binz'.
)";

inline const char* load_palette = "Load a colour palette (.jcc, text or binary).";
inline const char* save_palette = "Save the palette as a .jcc file: text, or binary with binary=True.";
// Six bits give 64 levels for 256 possible values, so an assigned component can read back slightly
// changed, but assigning that result again changes nothing more. Since reading gives a copy, an
// element write could not reach the program; the ValueError keeps it from being lost silently.
inline const char* palette = R"(The palette as a 256 x 3 uint8 array of 8-bit red, green and blue, indexed by state.

Reading gives a read-only copy: writing into it (wb.palette[1] = ...) raises ValueError.
Assign a whole array instead (p = wb.palette.copy(); p[1] = (255, 0, 0); wb.palette = p): a
256 x 3 uint8 array replaces the palette; the program keeps 6 bits a component, and each is
rounded to the nearest, so a palette read back is unchanged.
)";

// The tuple and the array shapes run in opposite order: at start-up this is (320, 200) while
// states has shape (200, 320), and the cell at x = 5, y = 2 is element [2, 5].
inline const char* world_size = R"(The world's size as a tuple (width, height); 320 x 200 at start-up.

Every array of the world (states, planes, the buffer, recorded runs) has shape
(height, width). resize() changes it.
)";
// With its one-cell border the largest world takes at least 16386 x 16386 = 268,500,996 bytes a
// plane, about 537 million for the two, so MemoryError is a practical case.
inline const char* resize = R"(Replace the world with an empty one of width x height cells.

Each side is 8 to 16384 cells (ValueError otherwise). The rule, palette, wrap mode and
textures stay; the generation count goes back to 0. MemoryError, with the world left as
it was, when the memory for two planes of that size is not there. The same as
kineta-cli --size WxH.
)";
inline const char* threads = R"(The threads a generation of a large world is split over.

By default the cores this process may use (or KINETA_THREADS); set 1 to 256, or None for the
default again. The same as kineta-cli --threads; the cells are the same for any count, and
small worlds run on one thread whatever it is.
)";

inline const char* world_type = R"(The world type: '2d', 'sum8', 'sum4', '1d8', '1d4', '1d2' or 'user'.

'user' needs a loaded user evaluator (load_evaluator).
)";
inline const char* wrap = R"(True when the world wraps at its edges, False for open edges.

The neighbour-sum worlds (sum8, sum4) always wrap; setting False there raises kineta.Error.
)";
inline const char* random_map = "Fill every cell with a random byte; the generation count goes back to 0.";
inline const char* swap_planes = "Swap planes 0 and 1 of every cell.";
inline const char* scroll = "Scroll the world 'up', 'down', 'left' or 'right' by n cells.";

// dest is both an operand and the result: 'or' with source 2 and dest 0 turns state 4 into 5. Only
// 'swap' changes the source plane too.
inline const char* plane_op = R"(Combine plane source into plane dest: op is 'and', 'or', 'xor', 'copy' or 'swap'.

As the Bit Plane Editor's operation buttons do, over the whole world.
)";

inline const char* buffer_store = R"(Store a map plane into the bit-plane buffer.

buffer_store(plane, buffer_plane) moves one plane; buffer_store() moves every plane.
)";
// The map plane comes first in all three buffer calls, whichever way the data goes:
// buffer_recall(2, 5) writes map plane 2 from buffer plane 5.
inline const char* buffer_recall = R"(Recall a buffer plane into a map plane.

buffer_recall(plane, buffer_plane) moves one plane; buffer_recall() moves every plane.
)";
inline const char* buffer_swap = R"(Exchange a map plane with a buffer plane.

buffer_swap(plane, buffer_plane) exchanges one plane; buffer_swap() every plane.
)";
inline const char* buffer =
    "The bit-plane buffer as a (height, width) uint8 array of states (a copy; zeros until used).";

inline const char* step = "Run one generation, as the Step command does; like run(1), with the same files written.";
inline const char* reset = "Set the generation count to 0.";
inline const char* generation = "The number of generations since the last reset.";
inline const char* histogram = "True while the window shows the histogram of states instead of the world.";
// The counts add up to width x height, 64,000 in the 320 x 200 world.
inline const char* population = "The number of cells in each of the 256 states, as a NumPy int64 array.";

inline const char* states = R"(The world as a uint8 array of states of shape (height, width): 200 x 320 at start-up.

A new array every call, or the C-contiguous uint8 array out of that shape, filled in place.
Row 0 is the top row of the window; bit k of a state is plane k.
)";
inline const char* set_states = R"(Write the world from a uint8 array of states of shape (height, width).

Raises TypeError for another dtype and ValueError for another shape.
)";
inline const char* plane = "Plane k (0 to 7) as a (height, width) bool array (a copy).";
// Any non-zero value counts, not just bit k, so the uint8 result of states & 4 can be passed
// unshifted to set a plane.
inline const char* set_plane = "Write plane k from a (height, width) bool or uint8 array (non-zero sets the bit).";
// The own byte is the state rotated right by one bit: state 1 becomes 128 and state 5 becomes 130.
// A cell of state 1 whose N and E neighbours alone have plane 0 set uses index 128 * 256 + 64 + 1
// = 32833. The assigned array is read whole first because it may be a view of the table itself: in
// a reversal done in place, entry 0 would be overwritten before entry 65535 had read it.
inline const char* table = R"(The rule's 65,536-byte lookup table as a writable uint8 array view.

Changes through the view are the rule (not while another thread runs the world):
wb.table[:] = t builds a rule in NumPy, and
save_rule writes it. In the 2d world the index is own byte << 8 | the plane-0 bits of the
neighbours NW, N, NE, SW, S, SE, W, E from bit 7 to bit 0 (own byte in plane-byte form:
plane 0 is bit 7, plane k bit k-1). Loading another rule replaces the contents, not the
view. Assigning a 65,536-byte uint8 array copies it in, read whole first, so that
wb.table = wb.table[::-1] reverses it as NumPy's t[:] = t[::-1] does.
)";

inline const char* open_log = "Open a population log (.jch) at path, closing any open one.";
inline const char* log_every = "Write a population record every n generations (0: only on dump_population).";
inline const char* dump_population = "Write one population record now.";
inline const char* close_log = "Close the population log, if one is open.";
inline const char* log_open = "True while a population log is open.";

// At '1:64' the 320 x 200 world gives shape (4, 5, 3), its last row of pixels covering only 8 rows
// of cells. Taking the largest state keeps a single non-zero cell from vanishing in its block. The
// side limit excludes zoom 2 for a side of 16384, which would need 32768 pixels.
inline const char* image = R"(What the window shows as an RGB uint8 array: (height * zoom, width * zoom, 3).

The world through its palette, or the histogram while it is on; zoom is 1 or 2 (a picture
is at most 32767 pixels a side). zoom='1:K' (K = 2, 4, ... 64) zooms the world out, as
kineta-cli --zoom 1:K does: a pixel for each K x K block of cells, showing the block's
largest state, (ceil(height / K), ceil(width / K), 3).
)";
inline const char* png = "What the window shows as the bytes of a PNG image (zoom 1, 2 or '1:K', as image).";
inline const char* screenshot = "Write what the window shows as a PNG file (zoom 1, 2 or '1:K', as image).";
// The frame taken at the start makes the count one more than the generations: 100 generations give
// 101 frames.
inline const char* start_movie = R"(Start recording a movie (.avi): a frame now and one per generation.

stop_movie() finishes the file; the workbench also finishes it when Python exits.
)";
inline const char* stop_movie = "Finish the movie being recorded, if any.";
inline const char* recording = "True while a movie is being recorded.";

inline const char* table_path = R"(True to compute the default world through the rule table only, never bit-parallel.

The same bytes either way, only slower; kineta-cli --table-path (or KINETA_TABLE_PATH=1).
)";

// This describes a generation already computed, so a change of table_path shows here only after
// the next one.
inline const char* route = R"(The route the last generation of the 2d world took: 'table', 'counts' or 'shuffle'.

'table' looks every cell up in the table; 'counts' and 'shuffle' compute 64 cells at once
from the bit planes, for rules that allow it (see table_path).
)";

// Takes the array layout that image returns, rows first, but the pixels may come from elsewhere.
inline const char* encode_png = "Encode an RGB uint8 array of shape (height, width, 3) as the bytes of a PNG image.";

}  // namespace doc

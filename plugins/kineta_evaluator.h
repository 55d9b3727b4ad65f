/* The plug-in interface of Kineta Workshop's user evaluators: the only header a plug-in
 * author needs. A plug-in is a shared library in a ".jco" file exporting these entry
 * points with C linkage, in this spelling or in upper case (the loader tries both).
 * evalUpdate is required; evalInit, evalConfig and evalTerm are optional.
 *
 * The program owns the library and the context value: evalInit runs right after the
 * library is loaded, evalTerm right before it is released; every call comes from the
 * program's one window thread. A plane is the world in a one-cell border: rows of
 * width + 2 bytes, height + 2 of them, top to bottom (322 x 202 bytes for the 320 x 200
 * world); the world cell (x, y) is at byte (y + 1) * (width + 2) + x + 1. A plane block may
 * be longer than that (never shorter than 65,536 bytes). The lookup table is 65,536 bytes.
 *
 * evalInit is how a plug-in learns the plane size. When the world is given another size
 * while the plug-in is bound, the program calls evalTerm with the old context and then
 * evalInit with the new size, and the new result is the context from then on; a plug-in
 * keeps anything that depends on the size in its context. A plug-in without evalInit is
 * never told: it should only be used in the 320 x 200 world. */
#ifndef KINETA_EVALUATOR_H
#define KINETA_EVALUATOR_H

#include <stdint.h>

#if defined(__GNUC__)
#define KINETA_EVALUATOR_EXPORT __attribute__((visibility("default")))
#else
#define KINETA_EVALUATOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The parent window: opaque to the core. In the desktop program it is the main window's
 * QWidget*; it is null where there is no window (the batch tool). */
typedef void* kinetaWindow;

/* context: what evalInit returned (0 when there is no evalInit). oldPlane holds the
 * current world, unprepared: in a wrapped world (torus = 1) the border is the plug-in's
 * business. newPlane receives the next generation. aux is the auxiliary value a rule can
 * set; generation is the count before this step (0 on the first step after a reset),
 * modulo 2^31 once the program's own 64-bit count has passed 2147483647. */
typedef void kinetaEvalUpdateFn(uint32_t context, uint8_t* oldPlane, uint8_t* newPlane, uint8_t* table, int16_t torus,
                                int16_t aux, int32_t generation);
/* Called with the main window, the plane width and height (the world's width + 2 and
 * height + 2: 322 and 202 for the 320 x 200 world) and 65536; the result is the context.
 * Called again, after evalTerm, whenever the world changes size. */
typedef uint32_t kinetaEvalInitFn(kinetaWindow parent, int16_t width, int16_t height, uint32_t tablesize);
/* The Options menu's User Evaluator command. */
typedef void kinetaEvalConfigFn(uint32_t context, kinetaWindow parent);
typedef void kinetaEvalTermFn(uint32_t context);

KINETA_EVALUATOR_EXPORT kinetaEvalUpdateFn evalUpdate;
KINETA_EVALUATOR_EXPORT kinetaEvalInitFn evalInit;
KINETA_EVALUATOR_EXPORT kinetaEvalConfigFn evalConfig;
KINETA_EVALUATOR_EXPORT kinetaEvalTermFn evalTerm;

KINETA_EVALUATOR_EXPORT kinetaEvalUpdateFn EVALUPDATE;
KINETA_EVALUATOR_EXPORT kinetaEvalInitFn EVALINIT;
KINETA_EVALUATOR_EXPORT kinetaEvalConfigFn EVALCONFIG;
KINETA_EVALUATOR_EXPORT kinetaEvalTermFn EVALTERM;

#ifdef __cplusplus
}
#endif

#endif

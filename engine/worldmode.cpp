/*
 * Defines the process-wide world-mode settings and their reset; they are plain variables without
 * locking, so no thread may write them while another reads them.
 */
#include "engine/worldmode.h"

Boolean oned = False;
Boolean oned2 = False;
Boolean oned4 = False;
Boolean margn = False;
Boolean laplace = False;
Boolean custom = False;
Boolean owncode = False;

int16_t stotmask = 0;
int16_t plane1 = 0;
int16_t randens = 0;
int16_t plrandmask = 0;
int16_t irandmask = 0;
int16_t irandens = 0;
int64_t generation = 0;
uint32_t nrand = 0;

void resetWorldMode()
{
    oned = oned2 = oned4 = margn = laplace = custom = owncode = False;
    stotmask = plane1 = randens = plrandmask = irandmask = irandens = 0;
    generation = 0;
    nrand = 0;
}

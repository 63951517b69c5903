// Text of the statistics display.
#ifndef PF_FSTATSFONT_H
#define PF_FSTATSFONT_H

#include "pffstats.h"

// Draws `text` at raster position (x, y, z): through the pipeline's string
// routine when it installed one, else with the library's raster font.
// Characters outside space to '~' draw nothing.
void _pfFStatsDrawString(const char *text, float x, float y, float z);
// The current context is going away: its font lists are no longer known.
void _pfFStatsForgetFont(void);

#endif

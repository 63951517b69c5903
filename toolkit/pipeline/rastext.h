// The draw side's raster font and its short naps.
#ifndef PF_RASTEXT_H
#define PF_RASTEXT_H

// The first of the 129 display lists of the font made from the X font
// `name` (null: the default font); a missing font falls back to one the
// server has, and with none at all raster text is off (0).
int _pfMakeRasterFont(const char *name);
void _pfCharPos(float x, float y, float z);
void _pfDrawString(const char *text);
void _pfDrawStringPos(const char *text, float x, float y, float z);
// Sleeps one scheduler tick, or with PFSPINCOUNT set yields that many
// times per pass until `seconds` have passed (0: spins on the clock).
void _pfNap(double seconds);
// The font base of the calling process (0 before the font is made).
int _pfGetRasterFontBase(void);

#endif

// The functions a channel's draw callback calls.
#include "pfframe.h"

void pfDraw(void) {}
void pfDrawBin(int) {}
void pfInitGfx(void) {}

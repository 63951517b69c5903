// Exit of the process model.
#include "stagecells.h"

void _pfCheckChildExit(void) {}

/*
 * Returns the path of the daemon built with this test, TND_PROGRAM.
 */
#include "tndtest.h"

namespace tndtest {

const char *tndProgram()
{
    return TND_PROGRAM;
}

} // namespace tndtest

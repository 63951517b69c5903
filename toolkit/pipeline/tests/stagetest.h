// Pipes, pipe windows and channels made in the test program's own
// configuration (no stage processes): each test builds what it needs.
#ifndef PF_STAGETEST_H
#define PF_STAGETEST_H

#include "arenas.h"
#include "buffer.h"
#include "channel.h"
#include "pipe.h"
#include "pwin.h"

namespace pftest {

inline pfPipe *newPipe(void)
{
    return new pfPipe(_pfAppBuffer, _pfSemaArena);
}

} // namespace pftest

#endif

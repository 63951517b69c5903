// What the event-queue and input-collection files of the toolkit
// utilities share.
#ifndef PF_PFULOCAL_H
#define PF_PFULOCAL_H

#include "pfutil.h"

// Appends `src` to the queue's current stream; the caller holds the
// queue's lock. The device and character lists stop at their room.
void _pfuAppendLocked(pfuEventQueue *dst, pfuEventStream *src);
// This process forgets its input blocks (the pool they were in is gone).
void _pfuForgetInput(void);

#endif

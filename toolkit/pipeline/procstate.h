// The scene library's process-wide state: what initialisation makes in the
// shared and semaphore arenas before any fork, and what the configuration
// of the process model sets in every process. _pfInitShared and
// _pfBootstrapConfig stand in for pfInit/pfConfig in tests that run without
// the process model.
#ifndef PF_PROCSTATE_H
#define PF_PROCSTATE_H

#include "typedlist.h"

class pfBuffer;
class pfHashTable;
struct plLock;

// Guards the id pools, the node name table and the process table.
extern plLock *_pfGlobalLock;
// Shared id counters and free-id lists (made by initialisation).
extern int *_pfNodeIdCount;
extern int *_pfMiscIdCount;
extern pfIntList *_pfFreeNodeIdList;
extern pfIntList *_pfFreeMiscIdList;
// Node names, under _pfGlobalLock.
extern pfHashTable *_pfNameTable;
enum { PF_NODE_NAME_TABLE_SIZE = 4091, PF_UPDATE_LIST_SIZE = 1021 };

// Non-zero once the process model is configured; objects exist only then.
extern int _pfConfiged;

// The frame counter (a shared cell) and, per consumer of the application
// buffer (each pipe, then a forked intersection process), the last frame
// it has finished with (shared cells, -1 at the start). Deferred deletion
// waits for every consumer to pass a deletion's frame.
extern int *_pfFrameCount;
extern int _pfNumConsumers;
extern int *_pfConsumerFrames;

// Blocks handed to the database stage for deletion, and the stage's own
// list of blocks still to check; both under the asynchronous deletion lock.
extern plLock *_pfAsyncDeleteLock;
extern pfVoidList *_pfAsyncDeleteList;
extern pfVoidList *_pfDBasePendingList;
// The database process's own buffer when that stage is forked, else null.
extern pfBuffer *_pfDBaseBuffer;

// Stage bits of the process model.
enum {
    PFPROC_APP = 0x1,
    PFPROC_CULL = 0x2,
    PFPROC_DRAW = 0x4,
    PFPROC_ISECT = 0x8,
    PFPROC_DBASE = 0x10,
    PFPROC_CLOCK = 0x20
};

// What initialisation makes: the locks, id pools and tables above and the
// class types. Safe to call again.
void _pfInitShared(void);

// Until the process model is built, a single-process stand-in for its
// configuration: the calling process becomes the application stage with
// the application buffer, `downstream` downstream buffers (entered in
// _pfBufferList) and `consumers` consumer watermarks. Once only; 0 when
// refused.
int _pfBootstrapConfig(int downstream, int consumers);
// What the application's frame does with the buffers until frame control
// exists: the copies of new objects are made, the frame count advances.
void _pfBootstrapFrame(void);
// The stage a forked test process plays (the process table's job later).
void _pfSetStage(int stage);

#endif

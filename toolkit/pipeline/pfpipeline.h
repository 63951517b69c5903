// The frame pipeline's public face: process buffers, deferred deletion,
// traversers and paths, with their tokens and flat functions. pfpipeline
// and pfscene (the nodes) link each other; class declarations are in
// updatable.h, buffer.h, traverser.h, culler.h and the node headers.
#ifndef PF_PFPIPELINE_H
#define PF_PFPIPELINE_H

#include "flatgen.h"
#include "pipeflat.h"
#include "prgeoset.h"
#include "prmath.h"

class pfBuffer;
class pfChannel;
class pfNode;
class pfObject;
class pfPath;
class pfTraverser;
class pfType;

// Traversal indexes of node masks, callbacks and data.
enum { PFTRAV_ISECT = 0, PFTRAV_APP = 1, PFTRAV_CULL = 2, PFTRAV_DRAW = 3 };
// What a traversal callback answers: go on, skip what lies below, stop.
enum { PFTRAV_CONT = 0, PFTRAV_PRUNE = 1, PFTRAV_TERM = 2 };
// Set modes of a traversal-mask change: the node itself and every node
// below (the intersection-cache modes PFTRAV_IS_CACHE and
// PFTRAV_FREE_CACHE are the geosets', prgeoset.h).
enum { PFTRAV_SELF = 0x10, PFTRAV_DESCEND = 0x20 };
// Bit operations of mask changes.
enum { PF_SET = 1, PF_OR = 2, PF_AND = 3 };

typedef int (*pfNodeTravFuncType)(pfTraverser *trav, void *data);
typedef int (*pfTravFuncType)(pfTraverser *trav);

PF_PIPELINE_FLAT(PF_FLAT_DECLARE)

pfBuffer *pfGetCurBuffer(void);
// Null, after a warning, before the process model is configured.
pfBuffer *pfNewBuffer(void);
void pfMergeBuffer(void);
int pfUnrefDelete(void *mem);
int pfDelete(void *mem);
int pfAsyncDelete(void *mem);
// The database stage's default work: deferred deletion.
void pfDBase(void);
// Completes at once the deletions that wait for a frame to pass (those of
// pfDelete and pfAsyncDelete), for a program whose stages all run in its
// own process and that runs no frame (a harness that makes and deletes
// toolkit objects input after input); called between frames. -1, doing
// nothing, while a stage runs in a process of its own; else 0.
int _pfSweepDeletes(void);

pfPath *pfNewPath(void);
pfType *pfGetPathClassType(void);

// The frame being made by the application stage.
int pfGetFrameCount(void);
// The stage bits of the calling process.
int pfGetStage(void);

// ---- process model, pipes, pipe windows, channels
#include "process.h"
#include "stageflat.h"
#include "esky.h"
#include "stagework.h"
#include "pfframe.h"
class pfPipe;
class pfPipeWindow;
class pfFrustum;
class pfPolytope;
class pfGeoState;
class pfList;
class pfWindow;
class pfLODState;
class pfFrameStats;
class pfHit;
struct _pfSegSet;
struct _pfSphere;
struct _pfBox;
struct _pfCylinder;
typedef void (*pfPipeSwapFuncType)(pfPipe *pipe);
typedef void (*pfPWinFuncType)(pfPipeWindow *pw);
typedef void (*pfChanFuncType)(pfChannel *chan, void *data);
PF_PIPE_FLAT(PF_FLAT_DECLARE)
PF_CHAN_FLAT(PF_FLAT_DECLARE)
pfType *pfGetPipeClassType(void);
// Null (with a warning) for a null pipe or before configuration.
pfPipeWindow *pfNewPWin(pfPipe *pipe);
pfType *pfGetPWinClassType(void);
// The pipe windows' flat functions take X and GLX types: pfpwin.h.
pfChannel *pfNewChan(pfPipe *pipe);
pfType *pfGetChanClassType(void);
// Prepares a subtree for picking: the pick bit joins the intersection
// mask of the node and of every node below it.
void pfNodePickSetup(void *node);

#endif

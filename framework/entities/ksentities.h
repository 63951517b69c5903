// The framework's entities: volumes, objects made from data sets and their
// parts, motions, players and isectors. ksInitSys hands them to the
// kernel, which starts, configures and updates them in its fixed orders.
//
// - Folders and targets, in layer order above the kernel: ksdlist
//   (framework/dlist, header kspfmisc.h: the scene-graph tree helpers,
//   geometry conversions and the vertex walk, tree statistics, geode
//   combining and re-meshing; display lists), ksenv (framework/environment,
//   header ksenv.h: colour tables and ksColor, environments, lights, fog),
//   ksloaders (framework/loaders, header ksdataset.h: data sets so far),
//   ksentities (framework/entities, headers ksentities.h, volume.h, object.h,
//   part.h). The helpers share framework/dlist and target ksdlist with the
//   paths, font and floating-point handlers (one folder for the whole
//   display-list layer); the helpers' own header stays kspfmisc.h. The
//   folder's tests start the system (kerntest::startFramework); tests that
//   need a program without the toolkit clock (path delays) run in a fresh
//   program started by pathtest::startWithoutSystem. _ksObjStats,
//   _ksCombineGeodes and _ksRemeshObj take a ksObject, which sits above the
//   helpers: they are thin wrappers in ksentities over the tree-level
//   _ksTreeStats, _ksCombineTreeGeodes and _ksRemeshTree of ksdlist.
// - Registration: ksInitSys (or _ksInitMinSys, framework/init) fills the
//   kernel's class slots for colour tables, the tree helpers, volumes, data
//   sets, objects and parts, the environment hooks of colour tables (ctabPf,
//   newCtabCopy) and the entity hooks of objects (node, made flag, scenes,
//   saved mask) before the kernel starts the classes. The object's destructor
//   tells players and isectors through _ksObjectDeleteHooks (empty until
//   their layer fills it).
// - Owner lists and markers: node user data the framework owns is a ksList of
//   framework objects and markers. _ksOwnerList(node) is the one recogniser:
//   the user data must be a framework block (_ksBlockHeader) large enough for
//   a list with class id 1028 (read with ksGetType, offset 8); a toolkit
//   program's own user data is never taken for one. A marker (ksMarker) is a
//   record {null table word, class id 1031, node type code}, so ksGetType
//   reads it like any object. Tree cleaning re-points the parts of a list it
//   moves through _ksPartNodeHook (the parts' layer fills it).
// - Memory blocks: _ksGetMallSize/_ksCopyMem know framework blocks
//   (_ksBlockHeader, copies into the same arena slot) and toolkit blocks
//   (pfGetMemory, then pfGetMallocSize/pfGetMallocArena); any other pointer
//   gives 0 or no copy and one warning naming its address. The sixteen copy
//   bookkeeping lists and the deletion lists are pfLists with pointer-sized
//   elements in the shared arena.
// - One release rule for geoset arrays: every array the framework gives a
//   geoset is a toolkit block in the shared arena (_ksGSetArray), held by the
//   geosets' reference counts. Copies keep their source's allocator. Nothing
//   here frees an array: replacing an attribute with pfGSetAttr or deleting a
//   geoset or tree lets go of it. So the deferred deletion's kind 1 deletes
//   exactly as kind 0 does, _ksDelGSetData clears the attributes of the sets
//   under a node, the expansions and indexing never free the replaced array
//   (another set may share it), and the sets that re-meshing appended away
//   are deleted.
// - Deferred deletion (kept as the system has it): a record queued between
//   two post-frame passes is deleted by the seventh pass (countdowns 5 ...
//   -1). ks_world --churn with every process model (test_world.cpp) checks
//   that no stage still draws a tree by then. _ksPfMiscDeletePass and
//   _ksPfMiscPending are the pass and its queue length for tests; the
//   toolkit's own pfDelete may defer further. An object's tree (kind 1,
//   copied whole or the transforms above a used one; kind 2, a clone's) gives
//   back the owner lists its nodes carry that are empty by the pass (its
//   objects and parts have gone); kind 0 (a part's node, a traversal
//   reference) leaves them to their owners.
// - Copies take the LOD centre, the billboard axis, the light source's
//   specular colour and a static bound with them (a copied LOD otherwise
//   measures its ranges from the origin). _ksFixLPoints walks a snapshot of
//   the children.
// - Geometry conversions: identity indices for more than 65536 vertices are
//   refused with a warning; arrays are all made before any is set, so a
//   failed allocation leaves the set as it was; _ksUseCTab converts an index
//   array shared by several sets once per call, and keeps an entry's old
//   index (with a warning) when the table cannot take its colour.
// - Colour tables: automatic insertion into a full table (or one without a
//   toolkit table yet) returns -1, never the valid index 0; automatic
//   insertion and getColor are bounded by the toolkit table's real size,
//   whatever the size property says later; a copy takes the source's size
//   before its toolkit table is made.
// - Data sets (framework/loaders/ksdataset.h): objects mark a tree
//   they use in place with setUsed(1/0); property 2003 reads it and is
//   read-only through ksProp. A paged data set's load queues a page-in with
//   earth model 0 (a system without a model refuses with a warning and -1);
//   setPageState stays for tests.
// - bench/objects_bench.cpp runs in the minimal system (one process,
//   configured): a tree deleted between rounds goes through the framework's
//   deferred deletion and then a few frames, whose database step deletes it
//   for good (without frames the toolkit keeps every deleted tree and the
//   shared arena fills). Re-meshing joins each bucket in one pass (every
//   array made once at its final size): appending set by set into a growing
//   block copies n times and leaves blocks the arena cannot reuse.
// - Tests: framework/dlist/tests and framework/environment/tests start like a
//   framework program; framework/entities/tests use the minimal system
//   (_ksInitMinSys, _ksConfigMinSys: one process, configured, no window).
//   Pixel checks draw geosets in a forked child with its own window and
//   pfState (misctest::drawInChild) and compare whole images; test_world.cpp
//   runs ks_world and compares its grabbed frames.
// - Fuzzing: framework/entities/fuzz/entadf_fuzz.cpp scans arbitrary ADF text
//   with "object", "volume", "colortable", "motion", "player" and "isector"
//   registered beside the base library's test classes, prints and writes back
//   every object and volume, prints motions, players and isectors (and
//   updates the isectors), then deletes what the input made; corpus
//   fuzz/corpus/entadf. isect_request_fuzz.cpp sends any bytes as a result
//   request through both getResult forms to an isector holding a real
//   intersection of 32 segments, as is and with the geocentric correction
//   against a scene, and stops on a count outside [0, 255], the two forms
//   disagreeing, or a write past 255 values; its fixture
//   (IsectRequestFixture) needs a started framework; corpus
//   fuzz/corpus/isect_request. Both are replayed by
//   tests/test_fuzzcorpus.cpp.
// - ks_world (a README demo): the observer rides the spin motion "eye", tank1
//   rides the player "convoy" (drive motion, HAT isector "hat" with "zoffset"
//   2 over the "ground" object), the LOS isector "sight" is placed by the
//   program every frame from in front of tank1 (y - 6) at the height of the
//   hut's walls (z 10) along the turret's heading, since an isector has no
//   ADF position; --isect-cpu N makes it deferred. Grabbed frames are
//   deterministic for a frame count: the catch-up frames after the last
//   counted one turn nothing and move nothing.
// - ks_world's observer has tether 0 (static): the program places it each
//   counted frame where the motion "eye" is, raised by the eye height
//   (--eye-z, 6 unless given: the spin motion orbits at the ground's height,
//   where the ground is edge on and the deck's sky-coloured skirt filled the
//   view below the horizon; at 6 the ground does, and the hut's roof stays in
//   the top third) and, with --look-up, pitched to the zenith (with the
//   dynamic tether the motion's own pitch replaced it every frame). The
//   launch's motion is the program's model 105: it follows "harbour.seg" one
//   step of one frame time (1 / frame rate) per counted frame, offset to
//   (-100, 200, 0), so a speed segment ramps once per counted frame and a
//   grabbed frame shows the launch where the count puts it. The launch's
//   object is listed first in the scene: an object listed after the hut makes
//   the sight miss it (seen with any extra object, not yet explained). The
//   text over each channel is a post-draw callback in window pixels
//   (glPushAttrib around it, so the toolkit's cached state stays true), fed
//   from the application through a small record in the shared arena made
//   before the stages fork. --fpe raises the notify level to info around the
//   division so that the handler's line shows. --print (the minimal system)
//   configures no environment effects, so it deletes them before leaving:
//   their paragraphs' records are heap the effects free only when applied or
//   deleted. The input collector passes no PageUp or PageDown (only
//   characters, F1 to F12 and the arrows), so the eye height has no keys. The
//   tests compare intersections with OpenSceneGraph (test_isect_osg.cpp,
//   test-only dependency) and bench/isect_bench.cpp times them beside it.
// - Object cull and draw callbacks: the tree's nodes name a small record
//   (ksObject::TravRef, a toolkit block in the shared arena), not the object,
//   because the stages run frames handed to them before the object was
//   deleted or its callbacks removed. The stage counts itself in while it
//   runs a list; the application clears the record's object (or the list
//   pointer when the last callback of a list goes), waits up to 5 s for a
//   stage still inside, and hands the record to the deferred deletion. A
//   callback that deletes its own object does not wait for itself. After
//   ksDelete or ksDelFunc returns, no such callback runs.
#ifndef KS_ENTITIES_H
#define KS_ENTITIES_H

#include "ksdataset.h"
#include "isect.h"
#include "motion.h"
#include "object.h"
#include "part.h"
#include "player.h"
#include "volume.h"

#endif
